#pragma once

// The log lines the code under test writes while one of these lives: of one
// category, or of all. Lines may come from any thread.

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
        s_current = this;
        m_previous = qInstallMessageHandler(&keep);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    static void keep(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        LogCapture *capture = s_current;
        if (!capture || (!capture->m_category.isEmpty() && capture->m_category != context.category))
            return;
        const QMutexLocker lock(&capture->m_mutex);
        capture->m_lines << text;
    }

    static inline LogCapture *s_current = nullptr;
    QByteArray m_category;
    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace quillmere::test
