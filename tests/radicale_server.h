#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

class QProcess;

// A private radicale (Debian's CalDAV server) on 127.0.0.1 at a free port, with its own storage
// folder and a user file (htpasswd, plain), for as long as the object lives. Start() is false when
// radicale is missing or does not come up; the test then skips.
class RadicaleServer
{
public:
    RadicaleServer(const QString &user = QStringLiteral("alice"), const QString &password = QStringLiteral("secret"));
    ~RadicaleServer();

    // Before Start: no login is asked for, any user name is taken as given, and everyone may read
    // and write everything (a server without authentication).
    void WithoutLogin() { FLogin = false; }

    bool Start();
    // Ends the server at once, as a crash would; Start() brings it back on the same port and storage.
    void Kill();
    bool Running() const;

    QString Url() const; // http://127.0.0.1:PORT/
    quint16 Port() const { return FPort; }
    QString User() const { return FUser; }
    QString Password() const { return FPassword; }
    // Where radicale keeps the user's collections as folders of .ics files.
    QString StorageFolder() const;
    QString Log() const;

private:
    QTemporaryDir FDir;
    QString FUser;
    QString FPassword;
    quint16 FPort = 0;
    bool FLogin = true;
    std::unique_ptr<QProcess> FProcess;
};
