#include "Main/JoinController.h"

#include "core/base/path_names.h"

#include <QEventLoop>
#include <QMetaObject>

namespace velkor {

JoinController::JoinController(QObject* parent) : QObject(parent) {
    JoinCallbacks callbacks;
    callbacks.started = [this] {
        QMetaObject::invokeMethod(
            this, [this] { emit started(); }, Qt::QueuedConnection);
    };
    callbacks.fileBegins = [this](std::size_t, const std::string& path) {
        const QString name = QString::fromStdString(fileNameOf(path));
        QMetaObject::invokeMethod(
            this, [this, name] { emit fileBegins(name); }, Qt::QueuedConnection);
    };
    callbacks.completed = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_handlingCompletion = true;
                emit completed();
                m_handlingCompletion = false;
            },
            Qt::BlockingQueuedConnection);
    };
    callbacks.failed = [this](const FileFailure& error) {
        const QString file = QString::fromStdString(error.file);
        const QString reason = QString::fromStdString(error.reason);
        const bool partLeft = error.partFileLeft;
        const bool verification = error.failedVerification;
        QMetaObject::invokeMethod(
            this,
            [this, file, reason, partLeft, verification] {
                emit failed(file, reason, partLeft, verification);
            },
            Qt::QueuedConnection);
    };
    callbacks.ended = [this] {
        QMetaObject::invokeMethod(
            this, [this] { emit ended(); }, Qt::QueuedConnection);
    };
    m_worker = std::make_unique<JoinWorker>(std::move(callbacks));
}

JoinController::~JoinController() {
    stopAndWait();
    m_worker->wait();
}

bool JoinController::start(JoinJob job) {
    return m_worker->start(std::move(job));
}

void JoinController::stopAndWait() {
    // Returns once both files are closed; the completion may still be on its way to us.
    m_worker->stop();
    // Waiting inside the completion's own handling would wait for ourselves.
    if (!m_worker->isRunning() || m_handlingCompletion)
        return;
    QEventLoop loop;
    connect(this, &JoinController::ended, &loop, &QEventLoop::quit);
    // The flag drops before the ended report is posted, so a worker seen running here still posts it.
    if (m_worker->isRunning())
        loop.exec();
}

} // namespace velkor
