#include "pairwell/markdown/RevisionWithdrawal.h"

namespace pairwell::RevisionWithdrawal {

namespace {

bool canWithdraw(const PhoneSnapshot &snapshot)
{
    return snapshot.revisionWithdrawal == true;
}

bool unacted(const PhoneComment &comment)
{
    return comment.source == "user" && !comment.actedOnAt;
}

const PhoneRequest *pendingComment(const std::string &revisionID, const std::string &taskID,
                                   const std::vector<PhoneRequest> &pending, const Uuid &workspaceID)
{
    for (const PhoneRequest &request : pending) {
        const auto *comment = std::get_if<PhoneRequest::Comment>(&request.action);
        if (comment && request.workspaceID == workspaceID && request.revisionID() == revisionID
            && comment->taskID == taskID)
            return &request;
    }
    return nullptr;
}

} // namespace

std::string Failure::description() const
{
    switch (m_code) {
    case Code::updateComputer:
        return "Update Quillmere on your computer to withdraw revision requests it has already received.";
    case Code::alreadyActedOn:
        return "The agent already acted on this revision request.";
    case Code::missing:
        return "This revision request is no longer on this task.";
    }
    return {};
}

Plan plan(const std::string &revisionID, const std::string &taskID, const std::vector<PhoneRequest> &pending,
          const std::set<Uuid> &unsent, const PhoneSnapshot &snapshot)
{
    const PhoneRequest *comment = pendingComment(revisionID, taskID, pending, snapshot.workspaceID);
    if (comment && unsent.contains(comment->id))
        return Discard{comment->id};
    if (!canWithdraw(snapshot))
        throw Failure(Failure::Code::updateComputer);
    if (comment)
        return Request{revisionID};
    if (snapshot.commentsByTask) {
        const auto task = snapshot.commentsByTask->find(taskID);
        if (task != snapshot.commentsByTask->end())
            for (const PhoneComment &candidate : task->second)
                if (candidate.id == revisionID) {
                    if (unacted(candidate))
                        return Request{revisionID};
                    throw Failure(Failure::Code::alreadyActedOn);
                }
    }
    throw Failure(Failure::Code::missing);
}

std::set<std::string> stillWithdrawing(const std::set<std::string> &revisionIDs,
                                       const std::vector<PhoneRequest> &pending)
{
    std::set<std::string> out;
    for (const std::string &id : revisionIDs)
        for (const PhoneRequest &request : pending)
            if (request.withdrawnRevisionID() == id || request.revisionID() == id) {
                out.insert(id);
                break;
            }
    return out;
}

bool hidesRejection(const PhoneRequest &request, const std::set<std::string> &withdrawing)
{
    const auto id = request.revisionID();
    return id && withdrawing.contains(*id);
}

bool isOffered(const PhoneComment &comment, const PhoneSnapshot &snapshot)
{
    return canWithdraw(snapshot) && unacted(comment);
}

} // namespace pairwell::RevisionWithdrawal
