#pragma once

// A test's helper that checks returns what went wrong, empty when all went well, and the test checks it at the
// call: a QVERIFY inside the helper would only leave the helper.
#include <QString>
#include <QtTest>

#define VERIFY_STEP(step)                                                                                              \
    do {                                                                                                               \
        const QString stepProblem = (step);                                                                            \
        QVERIFY2(stepProblem.isEmpty(), qPrintable(stepProblem));                                                      \
    } while (false)
