#pragma once
// Stand-ins for the administrator session's tests: a tick clock that moves when the fake
// shell is waited on or says something, and a scripted su/sudo behind the Terminal
// interface.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <ostream>

#include "platform/Profile.h"
#include "platform/Terminal.h"
#include "support/TestProfile.h"

class FakeTicks : public platform::TickClock {
public:
    qint64 now = 6000;
    qint64 ticks() const override { return now; }
};

// Scripted su: asks for the password (echo off), accepts `password`, then, for a
// root command, prints the shell's marker line, lets "sudo" ask at the run's own
// prompt, prints the root side's start and process-group lines, the command's output
// chunks (each after some seconds of silence) and its closing report, and ends.
class ScriptedSu : public platform::Terminal {
public:
    struct Chunk {
        double afterSeconds;
        QByteArray text;
    };
    struct Script {
        QString password = QStringLiteral("pw");
        bool prompts = true;                 // su asks for a password at all
        QByteArray suPrompt = "Password: ";  // how su asks
        bool restrictedShell = false;        // su lets in, then says it runs the login shell
        bool silent = false;                 // su says nothing at all and never ends
        int echoOnCycles = 0;                // waits during which the prompt shows with echo still on
        bool promptTwice = false;            // su asks twice (both answered)
        int refusalCycles = 0;               // waits before a wrong password is refused
        QByteArray refusal = "su: Sorry\n";
        bool sudoPrompts = true;      // sudo asks for the password in the command phase
        QByteArray sudoLecture;       // what sudo says before its first prompt
        QByteArray foreignPrompt;     // sudo asks with this prompt instead of ours (and never stops)
        bool sudoRefuses = false;     // sudo takes the password as wrong and asks again
        double loginTrickle = 0;      // su says "." this often (seconds) and never asks
        bool reportsEnd = true;       // the root side reports the command's end
        int lingerWaits = 0;          // waits the command's group outlives a hang-up (-1: for ever)
        QList<Chunk> output;          // the command's output
        bool endsAfterOutput = true;  // false: stays silent (and alive) afterwards
        int exitCode = 0;
        std::function<void(ScriptedSu&, int cycle)> onCommandWait;  // on each wait of the command phase
        std::function<void(ScriptedSu&, int cycle)> onWait;         // on each wait, any phase
    };
    // What the session did with one shell; kept after the shell is gone.
    struct Record {
        QString program;
        QStringList args;
        QString asUser;
        QList<QByteArray> lines;
        bool typedWhileEchoOn = false;
        bool typedAfterStart = false;  // something was typed once the root side had started
        bool closed = false;
        bool terminated = false;  // told to end while it ran
        // The line su was given to run.
        QString commandLine() const { return args.isEmpty() ? QString() : args.last(); }
    };

    ScriptedSu(Script s, std::shared_ptr<FakeTicks> ticks, QList<std::shared_ptr<Record>>* registry)
        : s_(std::move(s)), ticks_(std::move(ticks)) {
        if (registry) registry->append(rec_);
    }

    void start(const QString& p, const QStringList& a, const QString& u) override {
        rec_->program = p;
        rec_->args = a;
        rec_->asUser = u;
        const QStringList& args = a;
        running_ = true;
        command_ = args.contains(QStringLiteral("--session-command"));
        if (command_) {
            const qsizetype at = rec_->commandLine().indexOf(QStringLiteral("zolvar-su-"));
            token_ = rec_->commandLine().mid(at + 10, 32).toUtf8();
        }
        if (s_.silent) return;
        if (s_.loginTrickle > 0) {
            phase_ = Phase::Trickle;
            return;
        }
        if (s_.prompts) {
            ask();
        } else {
            finish(0);  // an su that lets anyone in without asking
        }
    }
    bool running() override { return running_; }
    QByteArray read() override {
        // Time passes while su talks too: a conversation that never waits still ends.
        if (!pending_.isEmpty()) ++ticks_->now;
        return std::exchange(pending_, QByteArray());
    }
    void waitForOutput(int) override {
        ticks_->now += 6;  // a tenth of a second passes while we wait
        if (!running_) return;
        ++cycle_;
        if (s_.onWait) s_.onWait(*this, cycle_);
        if (phase_ == Phase::Trickle) {
            quiet_ += 0.1;
            if (quiet_ + 1e-9 >= s_.loginTrickle) {
                pending_ += ".";
                quiet_ = 0;
            }
        }
        if (echoOnLeft_ > 0 && --echoOnLeft_ == 0) echoOff_ = true;
        if (refusing_ > 0 && --refusing_ == 0) {
            pending_ += s_.refusal;
            finish(1);
        }
        if (phase_ == Phase::Output) {
            if (s_.onCommandWait) s_.onCommandWait(*this, cycle_);
            quiet_ += 0.1;
            if (next_ < s_.output.size() && quiet_ + 1e-9 >= s_.output[next_].afterSeconds) {
                pending_ += s_.output[next_++].text;
                quiet_ = 0;
            }
            if (next_ >= s_.output.size() && s_.endsAfterOutput) {
                if (s_.reportsEnd) pending_ += "zolvar-end-" + token_ + " " + QByteArray::number(s_.exitCode) + "\n";
                finish(s_.exitCode);
            }
        }
    }
    bool echoOff() override { return echoOff_; }
    void writeLine(const QByteArray& line) override {
        rec_->lines.append(line);
        if (!echoOff_) rec_->typedWhileEchoOn = true;
        echoOff_ = false;
        if (phase_ == Phase::SuPassword) {
            if (QString::fromUtf8(line) != s_.password) {
                if (s_.refusalCycles > 0) {
                    refusing_ = s_.refusalCycles;
                } else {
                    pending_ += s_.refusal;
                    finish(1);
                }
                phase_ = Phase::Done;
                return;
            }
            if (s_.promptTwice && rec_->lines.size() == 1) return ask();
            pending_ += "\n";
            if (s_.restrictedShell) pending_ += "su: using restricted shell /usr/bin/fish\n";
            if (!command_) return finish(0);
            // The administrator's shell runs the line: its marker comes first.
            pending_ += "zolvar-su-" + token_ + "\n";
            if (s_.sudoPrompts) {
                phase_ = Phase::SudoPassword;
                pending_ += s_.sudoLecture + sudoPrompt();
                echoOff_ = true;
            } else {
                startCommand();
            }
        } else if (phase_ == Phase::SudoPassword) {
            pending_ += "\n";
            if (s_.sudoRefuses) {
                pending_ += "Sorry, try again.\n" + sudoPrompt();
                echoOff_ = true;
                return;
            }
            startCommand();
        } else if (phase_ == Phase::Output) {
            rec_->typedAfterStart = true;
        }
    }
    qint64 pid() const override { return 4242; }
    int exitCode() override { return running_ ? -1 : status_; }
    void terminate() override {
        if (running_) rec_->terminated = true;
    }
    void close() override {
        rec_->closed = true;
        if (running_ && phase_ == Phase::Output) lingerLeft_ = s_.lingerWaits;
        running_ = false;
    }
    // The root command's process group: alive while it runs, and after a hang-up for
    // as many waits as the script says.
    bool groupAlive(qint64 pgid) const override {
        return pgid == kGroup && ((running_ && phase_ == Phase::Output) || lingerLeft_ != 0);
    }
    bool waitForGroupEnd(qint64 pgid, int) override {
        ticks_->now += 6;
        if (lingerLeft_ > 0) --lingerLeft_;
        return groupAlive(pgid);
    }
    // Ends a command that outlived its hang-up.
    void endGroup() { lingerLeft_ = 0; }

    // A prompt in the middle of the command that looks like a password prompt, echo off
    // (as with sudo's use_pty, where echo is off for the whole command).
    void promptInOutput(const QByteArray& prompt = "Password:") {
        pending_ += prompt;
        echoOff_ = true;
    }
    QByteArray sudoPrompt() const {
        return s_.foreignPrompt.isEmpty() ? "[zolvar " + token_ + "] Password:" : s_.foreignPrompt;
    }
    static constexpr qint64 kGroup = 4343;

private:
    enum class Phase { SuPassword, Trickle, SudoPassword, Output, Done };
    void startCommand() {
        phase_ = Phase::Output;
        pending_ += "zolvar-start-" + token_ + "\nzolvar-group-" + token_ + " " + QByteArray::number(kGroup) + "\n";
    }
    void ask() {
        phase_ = Phase::SuPassword;
        pending_ += s_.suPrompt;
        echoOnLeft_ = s_.echoOnCycles;
        echoOff_ = s_.echoOnCycles == 0;
    }
    void finish(int status) {
        running_ = false;
        status_ = status;
        phase_ = Phase::Done;
    }

    Script s_;
    std::shared_ptr<Record> rec_ = std::make_shared<Record>();
    std::shared_ptr<FakeTicks> ticks_;
    QByteArray pending_;
    bool running_ = false;
    bool command_ = false;
    bool echoOff_ = false;
    int echoOnLeft_ = 0;
    int refusing_ = 0;
    int status_ = -1;
    int cycle_ = 0;
    int lingerLeft_ = 0;
    QByteArray token_;
    Phase phase_ = Phase::Done;
    double quiet_ = 0;
    qsizetype next_ = 0;
};

// A test profile whose shells are scripted su conversations and whose tools (id,
// getent, whoami, sudo) are small scripts in a temporary folder.
class SessionProfile {
public:
    SessionProfile() {
        tools_.mkpath(QStringLiteral("."));
        setTool(QStringLiteral("su"), QStringLiteral("exit 0"));
        // id -nG -- NAME: alice and rita are administrators (rita's login shell is not
        // listed in /etc/shells), bob only in a group whose name contains the
        // administrators' group.
        setTool(
            QStringLiteral("id"),
            QStringLiteral(
                "case \"$3\" in alice) echo \"alice users sudo\";; rita) echo \"rita sudo\";; bob) echo \"bob users sudoers\";; "
                "*) [ \"$#\" = 1 ] && echo \"$ID_GROUPS\" && exit 0; echo \"id: no such user\"; exit 1;; esac"));
        setTool(
            QStringLiteral("getent"),
            QStringLiteral(
                "printf 'root:x:0:0:root:/root:/bin/bash\\nalice:x:1000:1000:Alice Admin,,,:/home/alice:/bin/bash\\n"
                "zoe:x:1001:1001:Zo\\303\\253 Adm:/home/zoe:/bin/sh\\nbob:x:1002:1002::/home/bob:/bin/sh\\n"
                "rita:x:1003:1003::/home/rita:/opt/unlisted/shell\\n' | "
                "if [ $# -gt 1 ]; then grep \"^$2:\"; else cat; fi"));
        setTool(QStringLiteral("whoami"), QStringLiteral("echo \"${WHOAMI:-alice}\""));
        // sudo -k -p PROMPT -- SH -c ...: runs the rest as it is (to run su's line through a real shell).
        setTool(QStringLiteral("sudo"),
                QStringLiteral(
                    "[ \"$1\" = -k ] && shift; [ \"$1\" = -p ] && shift 2; [ \"$1\" = -- ] && shift; exec \"$@\""));
        profile().terminal = [this] { return std::make_unique<ScriptedSu>(script, ticks, &shells); };
        profile().ticks = ticks;
        apply();
    }

    void setTool(const QString& name, const QString& body) {
        const QString path = tools_.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("#!/bin/sh\n" + body.toUtf8() + "\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        auto& t = profile().tools;
        if (name == QLatin1String("su")) t.su = path;
        if (name == QLatin1String("id")) t.id = path;
        if (name == QLatin1String("getent")) t.getent = path;
        if (name == QLatin1String("whoami")) t.whoami = path;
        if (name == QLatin1String("sudo")) t.sudo = path;
    }
    void removeTool(const QString& name) { QFile::remove(tools_.filePath(name)); }
    platform::Profile& profile() { return test_.profile(); }
    void apply() { test_.apply(); }

    ScriptedSu::Script script;
    std::shared_ptr<FakeTicks> ticks = std::make_shared<FakeTicks>();
    QList<std::shared_ptr<ScriptedSu::Record>> shells;  // every shell made, in order
    qint64 seconds() const { return ticks->now / 60; }

private:
    TestProfile test_;
    QDir tools_{test_.folder() + QStringLiteral("/tools")};
};
