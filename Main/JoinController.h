#pragma once

#include "core/join/join_worker.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velkor {

namespace testing {
struct JoinControllerAccess;
}

// The join worker seen from the window's thread: its reports arrive as queued signals, and the
// completion is delivered with a blocking queued call, so the worker lives until the window has
// handled it.
class JoinController final : public QObject {
    Q_OBJECT

public:
    explicit JoinController(QObject* parent = nullptr);
    ~JoinController() override;

    bool start(JoinJob job);
    bool isRunning() const { return m_worker->isRunning(); }
    void pause() { m_worker->pause(); }
    void resume() { m_worker->resume(); }
    bool isPaused() const { return m_worker->isPaused(); }
    // Stops the worker and waits in a local event loop until it has ended, handling its reports and
    // its completion meanwhile. Afterwards outcome() tells whether the join completed after all.
    void stopAndWait();
    std::optional<std::string> setPriority(PriorityTag tag) { return m_worker->setPriority(tag); }
    // The thread that copies now; a priority change may move the copy to a fresh one.
    pid_t workerThreadId() const { return m_worker->workerThreadId(); }
    JoinOutcome outcome() const { return m_worker->outcome(); }
    // True while the join's incomplete file is there for the user to keep or delete.
    bool partFileLeft() const { return m_worker->partFileLeft(); }
    std::string partPath() const { return m_worker->partPath(); }
    PartRemovalResult removePartFile() { return m_worker->removePartFile(); }
    std::vector<std::string> verified() const { return m_worker->verified(); }
    std::vector<std::string> notices() const { return m_worker->notices(); }
    std::vector<std::optional<DigestKind>> matched() const { return m_worker->matched(); }
    std::int64_t bytesCopied() const { return m_worker->bytesCopied(); }
    std::int64_t bytesTotal() const { return m_worker->bytesTotal(); }

signals:
    void started();
    void fileBegins(const QString& fileName);
    void completed();
    // `failedVerification`: the file named was read whole, but a value given for its bytes did not match.
    void failed(const QString& file, const QString& reason, bool partFileLeft, bool failedVerification);
    void ended();

private:
    // Tests reach the worker through it to hold the join at a known byte.
    friend struct testing::JoinControllerAccess;

    std::unique_ptr<JoinWorker> m_worker;
    bool m_handlingCompletion = false;
};

} // namespace velkor
