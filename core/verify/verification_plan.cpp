/*
 * Decides, before a join runs, what its bytes will be compared with. The checksum files are
 * gathered first, then each is read and its entries are matched with the inputs or the image; a
 * match becomes a value in the plan, and the file's account keeps that value's index. The MD5
 * implanted in the image is looked for last. The steps share one PlannedVerification, and its
 * refusal is set only while it is empty, so the first reason found is the one the user sees.
 */
#include "core/verify/verification_plan.h"

#include "core/base/file_identity.h"
#include "core/base/path_names.h"
#include "core/base/text_format.h"
#include "core/verify/checksum_files.h"
#include "core/verify/implanted_md5.h"

#include <algorithm>

namespace velkor {

namespace {

// What an entry of a checksum file is for: one of the inputs, the whole image, or nothing here.
class EntryMatcher final {
public:
    // m_inputIds keeps one slot per input, empty for a file that cannot be identified, so that a
    // position in it is also the input's index in the request.
    explicit EntryMatcher(const VerificationRequest& request) {
        for (const std::string& input : request.inputs)
            m_inputIds.push_back(identityOf(input));
        m_imageNames = request.imageNames;
        m_imageNames.push_back(fileNameOf(request.outputPath));
    }

    struct Match {
        bool found = false;
        std::optional<std::size_t> input;
    };

    Match match(const std::string& folder, const std::string& name) const {
        // Inputs are tried before image names: an entry that leads to an input's file is for that
        // input, even if the image goes by the same name. A name that leads to no file skips the
        // loop, as its empty identity would equal that of an input that could not be identified.
        if (const auto named = identityOf(folder + name)) {
            for (std::size_t i = 0; i < m_inputIds.size(); ++i) {
                if (m_inputIds[i] == named)
                    return {true, i};
            }
        }
        // The image is matched by exact name, since before a join there may be no file of it to
        // identify.
        const bool image = std::find(m_imageNames.begin(), m_imageNames.end(), name) != m_imageNames.end();
        return {image, std::nullopt};
    }

private:
    std::vector<std::optional<FileIdentity>> m_inputIds;
    std::vector<std::string> m_imageNames;
};

std::string kindsText(const Verification& v) {
    std::string text = digestName(v.kind);
    for (DigestKind kind : v.alternatives)
        text += " or " + digestName(kind);
    return v.size ? text + " and size" : text;
}

// The names a list gives instead of ours, for the account of a file that verifies nothing here.
std::string namesListed(const ChecksumList& list) {
    std::vector<std::string> names;
    for (const ChecksumEntry& entry : list.entries) {
        if (std::find(names.begin(), names.end(), entry.name) == names.end())
            names.push_back(entry.name);
    }
    if (names.empty())
        return {};
    // Repeated names count once: a list of a, b, a, c, d, e gives "it lists a, b, c and 2 more".
    constexpr std::size_t shown = 3;
    std::string text = "it lists ";
    for (std::size_t i = 0; i < names.size() && i < shown; ++i)
        text += (i == 0 ? "" : ", ") + displayName(names[i]);
    if (names.size() > shown)
        text += " and " + std::to_string(names.size() - shown) + " more";
    return text;
}

// A clear-signed file carries its own signature, so no detached one is looked for. Only a bad
// signature stops the join; an unknown key or a signature that was not checked is just shown with
// the account.
void checkSignature(PlannedVerification& planned, ChecksumFileAccount& account, bool clearSigned) {
    if (clearSigned)
        account.signature = checkClearSigned(account.path);
    else if (const auto detached = detachedSignatureOf(account.path))
        account.signature = checkDetached(account.path, *detached);
    if (account.signature && account.signature->outcome == SignatureVerdict::Outcome::Bad && !planned.refusal)
        planned.refusal = FileFailure{account.path, signatureText(*account.signature) +
                                                        ": its checksums cannot be trusted"};
}

struct Candidate {
    std::string path;
    bool given = false;
    bool byContent = false; // found by what it holds: accounted for only when it verifies something here
};

void useChecksumFile(PlannedVerification& planned, const EntryMatcher& matcher,
                     const VerificationRequest& request, const Candidate& file) {
    ChecksumFileAccount account;
    account.path = file.path;
    account.given = file.given;
    std::string whyNot;
    const auto list = readChecksumList(file.path, whyNot);
    if (!list) {
        // A file found only by its content was never claimed to be a checksum file, so it is
        // dropped without an account or a refusal.
        if (file.byContent)
            return;
        account.state = ChecksumFileAccount::State::Unreadable;
        account.reason = whyNot;
        if (file.given && !planned.refusal)
            planned.refusal = FileFailure{file.path, whyNot};
        planned.files.push_back(std::move(account));
        return;
    }
    const std::string folder = folderOf(file.path);
    for (const ChecksumEntry& entry : list->entries) {
        const auto match = matcher.match(folder, entry.name);
        if (!match.found)
            continue;
        Verification v{match.input,        entry.kind,
                       entry.hex,          fileNameOf(file.path) + ", line " + std::to_string(entry.line),
                       entry.alternatives, entry.size};
        if (match.input)
            v.inputName = displayName(fileNameOf(request.inputs[*match.input]));
        planned.lines.push_back(kindsText(v) + " of " + (match.input ? v.inputName : "the image") +
                                ", from " + v.source);
        // The index is taken before the value is added: with two values already planned, this one
        // becomes digests[2]. valueText and allMatched rely on it, so planned values must not be
        // reordered or removed later.
        account.digests.push_back(planned.plan.digests.size());
        planned.plan.digests.push_back(std::move(v));
    }
    // Returning before the problems are copied keeps a file that has nothing to do with this join
    // from adding notices.
    if (account.digests.empty() && file.byContent)
        return;
    for (const std::string& problem : list->problems)
        planned.notices.push_back(displayName(file.path) + ": " + problem);
    if (account.digests.empty()) {
        account.reason = namesListed(*list);
        if (file.given && !planned.refusal)
            planned.refusal = FileFailure{file.path, noEntryText(planned) + ": it verifies nothing"};
    } else {
        // Signatures are looked at only for files that supply a value, so a bad one on an
        // unrelated checksum file does not stop the join.
        account.state = ChecksumFileAccount::State::Verifies;
        checkSignature(planned, account, list->clearSigned);
    }
    planned.files.push_back(std::move(account));
}

// The files to read: those beside the set by name, then by content, then those given; each file once.
std::vector<Candidate> candidatesFor(const VerificationRequest& request, PlannedVerification& planned) {
    std::vector<Candidate> candidates;
    if (request.folder) {
        std::vector<std::string> skip = request.inputs;
        skip.insert(skip.end(), request.setFiles.begin(), request.setFiles.end());
        const FoundChecksumFiles found = checksumFilesIn(*request.folder, skip);
        for (const std::string& path : found.named)
            candidates.push_back({path, false, false});
        for (const std::string& path : found.byContent)
            candidates.push_back({path, false, true});
        if (!found.unread.empty())
            planned.notices.push_back(displayName(openableFolder(*request.folder)) + ": " +
                                      unreadChecksumFilesText(found.unread));
    }
    for (const std::string& path : request.given) {
        // A given file that was already found keeps its place and path but turns from found to
        // given, so that failing to read it, or finding no entry in it, now refuses the join. One
        // that cannot be identified equals no candidate and is added as it is, which leaves it to
        // useChecksumFile to report.
        const auto id = identityOf(path);
        const auto same = std::find_if(candidates.begin(), candidates.end(),
                                       [&](const Candidate& c) { return id && identityOf(c.path) == id; });
        if (same == candidates.end())
            candidates.push_back({path, true, false});
        else
            *same = {same->path, true, false};
    }
    return candidates;
}

} // namespace

PlannedVerification planVerification(const VerificationRequest& request) {
    PlannedVerification planned;
    // The names and inputs are set before any file is used, because noEntryText builds refusals
    // from them while the plan is still being filled.
    planned.imageName = displayName(fileNameOf(request.outputPath));
    planned.inputs = request.inputs;
    planned.inputsWord = request.inputsWord;
    const EntryMatcher matcher(request);
    for (const Candidate& file : candidatesFor(request, planned))
        useChecksumFile(planned, matcher, request, file);
    // Without inputs the image is checked by itself and read at the output path; otherwise the
    // inputs stand for the image, in the order given.
    const std::vector<std::string> image =
        request.inputs.empty() ? std::vector{request.outputPath} : request.inputs;
    if (auto implanted = implantedMd5Of(image)) {
        if (implanted->unreadable.empty()) {
            planned.lines.push_back("MD5 of the image, implanted in it");
        } else {
            planned.lines.push_back("MD5 of the image, implanted in it, which cannot be read: " +
                                    implanted->unreadable);
            // checkisomd5 fails such an image: it is refused before a byte is copied.
            if (!planned.refusal)
                planned.refusal = FileFailure{
                    image.front(), "the MD5 implanted in the image cannot be read: " + implanted->unreadable};
        }
        // Moved only now, since the lines and the refusal above still read its text.
        planned.plan.implanted = std::move(implanted);
    }
    planned.plan.outputDigests = request.outputDigests;
    return planned;
}

VerificationRequest joinVerificationRequest(const std::vector<std::string>& inputs,
                                            const std::string& outputPath, const std::string& mainFile) {
    VerificationRequest request;
    request.inputs = inputs;
    request.outputPath = outputPath;
    // With neither a main file nor an input, folderOf gets an empty string, because front() of an
    // empty vector is undefined.
    request.folder =
        folderOf(mainFile.empty() ? (inputs.empty() ? std::string() : inputs.front()) : mainFile);
    if (!mainFile.empty()) {
        request.imageNames.push_back(baseNameOf(mainFile) + ".iso");
        request.setFiles.push_back(mainFile);
    } else {
        request.inputsWord = "files";
    }
    return request;
}

} // namespace velkor
