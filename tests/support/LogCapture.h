#pragma once

// The log lines the code under test writes while one of these lives: of one
// category, or of all. Lines may come from any thread, also while it ends.

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

#include <utility>

namespace quillmere::test {

class LogCapture
{
public:
    explicit LogCapture(QByteArray category = {}) : m_category(std::move(category))
    {
        const QMutexLocker lock(&s_mutex);
        s_current = this;
        m_previous = qInstallMessageHandler(&keep);
    }
    ~LogCapture()
    {
        const QMutexLocker lock(&s_mutex);
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const
    {
        const QMutexLocker lock(&s_mutex);
        return m_lines;
    }

private:
    static void keep(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        const QMutexLocker lock(&s_mutex);
        if (s_current && (s_current->m_category.isEmpty() || s_current->m_category == context.category))
            s_current->m_lines << text;
    }

    static inline QMutex s_mutex;
    static inline LogCapture *s_current = nullptr;
    QByteArray m_category;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace quillmere::test
