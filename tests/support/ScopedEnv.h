// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sets (or, with a null value, removes) an environment variable for one scope and restores it.

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>

class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value) : ScopedEnv(name) { qputenv(name, value); }
    ScopedEnv(const char *name, std::nullptr_t) : ScopedEnv(name) { qunsetenv(name); }
    ~ScopedEnv() {
        if (Had)
            qputenv(Name, Old);
        else
            qunsetenv(Name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    explicit ScopedEnv(const char *name)
        : Name(name), Old(qgetenv(name)), Had(qEnvironmentVariableIsSet(name)) {}
    const char *Name;
    QByteArray Old;
    bool Had;
};
