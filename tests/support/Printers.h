#pragma once

#include <gtest/gtest.h>

#include <QDate>
#include <QString>

#include <chrono>
#include <ostream>

// How the tests' values read in failure messages. Included by
// support/TestSupport.h, so every test prints them alike.

// Texts in quotes, readable, instead of QString's bytes.
void PrintTo(const QString &text, std::ostream *os);
// Dates as ISO 8601 ("2024-06-03").
void PrintTo(const QDate &date, std::ostream *os);

// Durations in failure messages as milliseconds ("449.87 ms") instead of their
// raw bytes. GoogleTest finds a PrintTo or operator<< only in the value's own
// namespace, and std::chrono is not ours to add to, so this tells its printer.
namespace testing::internal {
template <typename Rep, typename Period> class UniversalPrinter<std::chrono::duration<Rep, Period>>
{
public:
    static void Print(const std::chrono::duration<Rep, Period> &duration, std::ostream *os)
    {
        *os << std::chrono::duration<double, std::milli>(duration).count() << " ms";
    }
};
} // namespace testing::internal
