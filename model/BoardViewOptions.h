#pragma once

#include "model/ViewOptions.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>

class QSettings;

namespace quillmere {

// Each page's filter, sort and done order, kept across launches in the
// user's settings under "BoardOptions" (read once, written on each change).
// Without settings (every profile but the main one) they last one run.
class BoardViewOptions : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kStorageKey = "BoardOptions";

    // `defaults` is not owned. Stored options that do not read are ignored
    // and overwritten by the next change.
    explicit BoardViewOptions(QSettings *defaults, QObject *parent = nullptr);

    const ViewOptionsMap &options() const { return m_options; }
    // Announced on every assignment; not written to the settings.
    void setOptions(ViewOptionsMap options);
    EffectiveViewOptions effective(const std::string &pageKey) const;

    void setPriority(const std::string &pageKey, std::optional<Priority> priority);
    void setSort(const std::string &pageKey, BoardSort sort);
    void setDoneOrder(const std::string &pageKey, pairwell::DoneOrder order);

signals:
    void optionsChanged();

private:
    void update(const std::string &pageKey, const std::function<void(ViewOptions &)> &change);
    void save();

    QSettings *m_defaults;
    ViewOptionsMap m_options;
};

} // namespace quillmere
