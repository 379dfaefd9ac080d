/*
 * Adapts InnerCheck to the StreamConsumer interface, so that the joined output is checked against
 * its own list or CRCs while it is copied. Bytes pass straight to InnerCheck; endOutput waits for
 * the verdict and stores the result, from which verified and notices then make their texts, so it
 * must run before them.
 */
#include "core/verify/inner_consumer.h"

#include "core/verify/inner_accounts.h"
#include "core/verify/inner_check.h"

namespace velkor {

namespace {

class InnerCheckConsumer final : public StreamConsumer {
public:
    // m_check takes inputSizes before it is moved into m_inputSizes: members are initialised in
    // the order of their declaration, so m_check must stay declared first.
    InnerCheckConsumer(std::vector<std::int64_t> inputSizes, std::vector<std::string> inputNames,
                       std::string partPath)
        : m_check(inputSizes), m_inputSizes(std::move(inputSizes)), m_inputNames(std::move(inputNames)),
          m_partPath(std::move(partPath)) {}

    void beginInput(std::size_t) override {}
    void feed(const unsigned char* data, std::size_t size) override { m_check.feed(data, size); }
    // An input's end settles nothing, since a file inside may span several inputs; failures come
    // from endOutput alone.
    std::optional<VerificationFailure> endInput(std::size_t) override { return std::nullopt; }
    std::optional<VerificationFailure> failedSoFar() const override { return std::nullopt; }

    std::optional<VerificationFailure> endOutput() override {
        m_result.mismatch = m_check.finish();
        m_result.report = m_check.report();
        // The streamed pass leaves a 7z archive unchecked, so the whole result is replaced by one
        // read from m_partPath, which must hold every byte by now.
        if (m_result.report.format == "7z")
            m_result = checkImageFile(m_partPath, m_inputSizes);
        if (!m_result.mismatch)
            return std::nullopt;
        // Said of the whole output: the text names the inputs that hold the file.
        return VerificationFailure{std::nullopt,
                                   innerMismatchText(*m_result.mismatch, m_result.report, m_inputNames)};
    }

    std::vector<std::string> verified() const override {
        const std::string text = innerVerifiedText(m_result.report);
        return text.empty() ? std::vector<std::string>{} : std::vector<std::string>{text};
    }
    std::vector<std::string> notices() const override { return innerNotices(m_result.report); }
    void followCallingThread() override { m_check.followCallingThread(); }

private:
    InnerCheck m_check;
    const std::vector<std::int64_t> m_inputSizes;
    const std::vector<std::string> m_inputNames;
    const std::string m_partPath;
    InnerCheckResult m_result;
};

} // namespace

std::unique_ptr<StreamConsumer> innerCheckConsumer(std::vector<std::int64_t> inputSizes,
                                                   std::vector<std::string> inputNames,
                                                   std::string partPath) {
    return std::make_unique<InnerCheckConsumer>(std::move(inputSizes), std::move(inputNames),
                                                std::move(partPath));
}

} // namespace velkor
