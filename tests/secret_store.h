#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class QProcess;

// A desktop secret store of the test's own: a private session bus and gnome-keyring's Secret
// Service on it, with an unlocked keyring in a temporary folder. Start() is false when
// dbus-daemon or gnome-keyring-daemon is missing or does not come up; the test then skips.
class PrivateSecretStore
{
public:
    PrivateSecretStore();
    ~PrivateSecretStore();

    bool Start();
    QString BusAddress() const { return FBusAddress; }
    // The keyring's files: what the store keeps lies there, not in the settings.
    QString KeyringFolder() const;
    // Sets the bus for a child process.
    void AddTo(QProcessEnvironment &environment) const;

    // One store for the whole test program, its bus made this process's session bus before any
    // part of it reaches for one (Qt keeps the first session bus it connects to). Null when it
    // cannot be started.
    static PrivateSecretStore *Shared();

private:
    QTemporaryDir FDir;
    QString FBusAddress;
    std::unique_ptr<QProcess> FBus;
    std::unique_ptr<QProcess> FKeyring;
};
