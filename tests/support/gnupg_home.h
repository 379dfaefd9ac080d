#pragma once

#include "run_tool.h"
#include "temp_dir.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace velkor::testing {

// A keyring of a test's own: a throwaway GNUPGHOME in `folder` (under /tmp: gpg-agent's socket path has a
// length limit), its agent stopped when it goes. gpg run here is given --homedir; the code under test
// finds it through GNUPGHOME, as a user's session sets it (ScopedGnupgHome).
class GnupgHome final {
public:
    explicit GnupgHome(const fs::path& folder) : m_path(folder.string()) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    }
    ~GnupgHome() { runTool({"gpgconf", "--homedir", m_path, "--kill", "all"}); }
    GnupgHome(const GnupgHome&) = delete;
    GnupgHome& operator=(const GnupgHome&) = delete;

    const std::string& path() const { return m_path; }

    // The fingerprint of a new ed25519 signing key for `uid`; empty when gpg could not make one.
    std::string makeKey(const std::string& uid) const {
        if (runTool(gpg({"--quick-gen-key", uid, "ed25519", "sign", "never"})) != 0)
            return {};
        const auto listing = toolOutput({"gpg", "--homedir", m_path, "--with-colons", "--list-keys", uid});
        const auto at = listing ? listing->find("\nfpr:::::::::") : std::string::npos;
        return at == std::string::npos ? std::string() : listing->substr(at + 13, 40);
    }
    bool clearSign(const fs::path& in, const fs::path& out) const {
        return runTool(gpg({"--clearsign", "-o", out.string(), in.string()})) == 0;
    }
    bool detachSign(const fs::path& in, const fs::path& out, bool armour) const {
        std::vector<std::string> args{"--detach-sign", "-o", out.string(), in.string()};
        if (armour)
            args.insert(args.begin(), "--armor");
        return runTool(gpg(args)) == 0;
    }

private:
    std::vector<std::string> gpg(const std::vector<std::string>& args) const {
        std::vector<std::string> all{"gpg", "--homedir", m_path, "--batch", "--yes", "--passphrase", ""};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    std::string m_path;
};

// GNUPGHOME set for the code under test (and the programs it starts) while this lives.
class ScopedGnupgHome final {
public:
    explicit ScopedGnupgHome(const std::string& home) {
        if (const char* old = std::getenv("GNUPGHOME"))
            m_old = old;
        ::setenv("GNUPGHOME", home.c_str(), 1);
    }
    ~ScopedGnupgHome() {
        if (m_old)
            ::setenv("GNUPGHOME", m_old->c_str(), 1);
        else
            ::unsetenv("GNUPGHOME");
    }
    ScopedGnupgHome(const ScopedGnupgHome&) = delete;
    ScopedGnupgHome& operator=(const ScopedGnupgHome&) = delete;

private:
    std::optional<std::string> m_old;
};

} // namespace velkor::testing
