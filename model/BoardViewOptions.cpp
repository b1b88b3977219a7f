#include "model/BoardViewOptions.h"

#include <QSettings>

namespace quillmere {

BoardViewOptions::BoardViewOptions(QSettings *defaults, QObject *parent) : QObject(parent), m_defaults(defaults)
{
    if (!m_defaults)
        return;
    const QVariant stored = m_defaults->value(QString::fromLatin1(kStorageKey));
    if (!stored.isValid())
        return;
    const QByteArray bytes = stored.toByteArray();
    if (auto map = decodeViewOptionsMap(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
        m_options = std::move(*map);
}

void BoardViewOptions::setOptions(ViewOptionsMap options)
{
    m_options = std::move(options);
    emit optionsChanged();
}

EffectiveViewOptions BoardViewOptions::effective(const std::string &pageKey) const
{
    return effectiveViewOptions(m_options, pageKey);
}

void BoardViewOptions::setPriority(const std::string &pageKey, std::optional<Priority> priority)
{
    update(pageKey, [priority](ViewOptions &o) { o.priority = priority; });
}

void BoardViewOptions::setSort(const std::string &pageKey, BoardSort sort)
{
    update(pageKey, [sort](ViewOptions &o) { o.sort = std::string(json::textOf(sort)); });
}

void BoardViewOptions::setDoneOrder(const std::string &pageKey, pairwell::DoneOrder order)
{
    update(pageKey, [order](ViewOptions &o) { o.doneOrder = order; });
}

void BoardViewOptions::update(const std::string &pageKey, const std::function<void(ViewOptions &)> &change)
{
    change(m_options[pageKey]);
    emit optionsChanged();
    save();
}

void BoardViewOptions::save()
{
    if (!m_defaults)
        return;
    m_defaults->setValue(QString::fromLatin1(kStorageKey), QByteArray::fromStdString(encodeViewOptionsMap(m_options)));
}

} // namespace quillmere

#include "moc_BoardViewOptions.cpp"
