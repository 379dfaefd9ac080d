#pragma once

#include <QString>
#include <functional>

namespace velkor {

enum class MsgKind { Warning, Error, Information, Confirmation };
enum class MsgButtons { Ok, YesNo };
// Closed: a Yes/No box closed by its close box, neither Yes nor No.
enum class MsgAnswer { Ok, Yes, No, Closed };

// The answer Enter gives on a Yes/No box. No where going on by habit would do harm.
enum class MsgDefault { Yes, No };

// A modal box centred on the screen, titled and marked after its kind. "\r\n" in the text breaks the line.
MsgAnswer messageDlg(const QString& text, MsgKind kind, MsgButtons buttons,
                     MsgDefault defaultAnswer = MsgDefault::Yes);

// A Yes/No box about the running join (stop it, or stop it and exit). withdrawJoinQuestion closes it,
// answered No, when the join ends while it is open: Yes would then stop nothing.
MsgAnswer askAboutRunningJoin(const QString& text, MsgKind kind);
void withdrawJoinQuestion();

// The error box titled with the application's title, for failures no handler foresaw.
void showApplicationError(const QString& message);

// The message as the application's error box shows it: a full stop is added when the last character
// sorts after the full stop (so not after "!" or a space).
QString withFullStop(const QString& message);

// The application's title: its name as the desktop shows it.
QString applicationTitle();

// Runs a handler; a failure it throws is shown in the application's error box instead of leaving it.
// Returns false when the handler was abandoned.
bool runGuarded(const std::function<void()>& handler);

} // namespace velkor
