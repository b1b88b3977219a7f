#pragma once

// The phone's rules for withdrawing a revision request: drop one that never
// left the phone, ask the computer to withdraw it, or refuse with a sentence.

#include "pairwell/Error.h"
#include "pairwell/companion/phone/PhoneRecords.h"
#include "pairwell/companion/phone/PhoneRequest.h"
#include "pairwell/companion/phone/PhoneSnapshot.h"
#include "pairwell/json/Uuid.h"

#include <set>
#include <string>
#include <variant>
#include <vector>

namespace pairwell::RevisionWithdrawal {

struct Discard
{
    Uuid requestID; // remove this comment request; send nothing
    friend bool operator==(const Discard &, const Discard &) = default;
};
struct Request
{
    std::string commentID; // send a withdrawComment request for it
    friend bool operator==(const Request &, const Request &) = default;
};
using Plan = std::variant<Discard, Request>;

class Failure : public Error
{
public:
    enum class Code { updateComputer, alreadyActedOn, missing };

    explicit Failure(Code code) : m_code(code) {}
    Code code() const { return m_code; }
    std::string description() const override;

    friend bool operator==(const Failure &a, const Failure &b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

// Throws Failure.
Plan plan(const std::string &revisionID, const std::string &taskID, const std::vector<PhoneRequest> &pending,
          const std::set<Uuid> &unsent, const PhoneSnapshot &snapshot);
// The identifiers a pending request still refers to.
std::set<std::string> stillWithdrawing(const std::set<std::string> &revisionIDs,
                                       const std::vector<PhoneRequest> &pending);
// A rejected receipt of a comment the user is withdrawing is no failure.
bool hidesRejection(const PhoneRequest &request, const std::set<std::string> &withdrawing);
bool isOffered(const PhoneComment &comment, const PhoneSnapshot &snapshot);

} // namespace pairwell::RevisionWithdrawal
