#pragma once

// The benchmarks' and soaks' main window on vendor-sim's services, and the world it runs in.
#include "app/paths.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/vendorsim.h"
#include "support/windowfixture.h"

#include <QDir>

#include <memory>

// A data root with the installed files and the stand-in broker's database folder, and the test database as the
// configuration. Empty when all is well, else what is missing.
inline QString setUpBench(std::unique_ptr<TestEnvironment>& env, std::unique_ptr<TestDatabase>& db)
{
    const QString problem = WindowTests::setUp(env, db);
    QDir().mkpath(Paths::databaseFolder());
    return problem;
}

// A main window on vendor-sim's services, its interface enabled with the day counts given, for the watch list
// the settings store holds. It belongs to the cycle the caller has made.
inline amibrokerlivedata2* openBenchWindow(const VendorSim& sim, const QStringList& days)
{
    amibrokerlivedata2* window = WindowTests::serviceWindow(
        sim.hostPort() + QStringLiteral("/rt/get"), sim.hostPort() + QStringLiteral("/backfill"), QString());
    window->NetworkDataPathPost = sim.hostPort() + QStringLiteral("/rt/post");
    window->enableInterface(QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), days, QString());
    return window;
}
