// Runs every benchmark case and prints one table: the median time of each case over its
// repetitions, its ratio to a bare "SELECT 1" round trip of the same run where it talks to the
// database, the statements and spreadsheet calls one run of it makes, and its target.
#include "benchcases.h"
#include "benchsupport.h"

#include <QApplication>
#include <QLocale>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Takes the values by copy, so sorting leaves the caller's vector untouched, and returns 0 for an
// empty list. For example, {3, 1, 2} sorts to 1, 2, 3 and gives values[1] = 2, while {4, 1, 3, 2}
// averages the two middle values: (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Collects the repetitions of every case; the table is printed once all have run.
class TableReporter : public benchmark::BenchmarkReporter {
public:
    // Every repetition of one case lands here. seconds and each counters entry hold one value per
    // successful repetition. A non-empty error marks the whole case as skipped in the table, even
    // if earlier repetitions left seconds behind.
    struct Case {
        std::vector<double> seconds; // one per repetition, per iteration
        std::map<std::string, std::vector<double>> counters;
        std::string error;
    };

    bool ReportContext(const Context&) override { return true; }

    // Only iteration runs are kept, so the library's own aggregate rows are dropped and medians
    // are computed here. Runs are keyed by function_name, so repetitions of one case collect in
    // the same Case.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            Case& c = cases_[run.run_name.function_name];
            if (run.error_occurred) {
                c.error = run.error_message;
                continue;
            }
            // GetAdjustedRealTime is per iteration in the run's time unit, and dividing by that
            // unit's multiplier turns it into seconds. For example, 2,500,000 ns / 1e9 = 0.0025 s.
            c.seconds.push_back(run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
            for (const auto& [name, counter] : run.counters)
                c.counters[name].push_back(counter.value);
        }
        // Progress goes to stderr so the table on stdout stays free of it.
        if (!runs.empty() && runs.front().run_type == Run::RT_Iteration)
            std::fprintf(stderr, "  done: %s\n", runs.front().run_name.function_name.c_str());
    }

    // The round trip and commit medians are fetched first because both the ratio column and the
    // round-trip targets of every row depend on them. Rows follow the order of caseinfos(), not
    // the map's alphabetical order.
    void print(std::optional<double> idleMegabytes) const {
        const std::optional<double> roundTrip = mediansOf(roundTripCase);
        const std::optional<double> commit = mediansOf(commitCase);
        std::printf("%-46s %11s %10s %10s %7s %7s  %s\n", "case", "median", "x SELECT1", "statements",
                    "calls", "UNO", "target");
        // The width is the sum of the column widths and separators, with 26 for the target column,
        // which makes 124 dashes.
        std::printf("%s\n", std::string(46 + 1 + 11 + 1 + 10 + 1 + 10 + 1 + 7 + 1 + 7 + 2 + 26, '-').c_str());
        for (const CaseInfo& info : caseinfos()) {
            const auto found = cases_.find(info.name);
            if (found == cases_.end())
                continue; // filtered out
            const Case& c = found->second;
            if (!c.error.empty() || c.seconds.empty()) {
                std::printf("%-46s skipped: %s\n", info.name.c_str(), c.error.c_str());
                continue;
            }
            const double seconds = median(c.seconds);
            const std::optional<double> statements = counter(c, "statements");
            const std::optional<double> calls = counter(c, "calls");
            const std::optional<double> uno = counter(c, "uno");
            std::optional<double> ratio;
            // A ratio is shown only for cases that report a statements counter, plus the two
            // reference cases themselves. The round-trip case therefore reads 1.0.
            if (roundTrip && *roundTrip > 0 &&
                (statements || info.name == roundTripCase || info.name == commitCase))
                ratio = seconds / *roundTrip;
            std::printf("%-46s %11s %10s %10s %7s %7s  %s\n", info.name.c_str(), duration(seconds).c_str(),
                        ratio ? number("%.1f", *ratio).c_str() : "",
                        statements ? number("%.0f", *statements).c_str() : "",
                        calls ? number("%.0f", *calls).c_str() : "", uno ? number("%.0f", *uno).c_str() : "",
                        verdict(info.target, seconds, ratio, statements, roundTrip, commit,
                                mediansOf(info.target.reference))
                            .c_str());
        }
        // This row appears only when main found the idle figure in the environment.
        if (idleMegabytes)
            std::printf("%-46s %8.1f MB %10s %10s %7s  %s\n", "idle memory of grille (VmRSS, offscreen)",
                        *idleMegabytes, "", "", "",
                        *idleMegabytes < 120 ? "< 120 MB: met" : "< 120 MB: MISSED");
        printworkbooknotes();
        if (roundTrip && commit)
            std::printf("\nDatabase target: median <= 3 x (statements x round trip + one commit), with round "
                        "trip = %s and commit = %s in this run.\n",
                        duration(*roundTrip).c_str(), duration(*commit).c_str());
    }

private:
    // The class workbook's figures per student, and the opening against the bare office start.
    void printworkbooknotes() const {
        // The per-student figures divide the recording's median by workbookStudentCount. For
        // example, 300 ms over 30 students gives 10 ms.
        const auto found = cases_.find(workbookRecordCase);
        if (found != cases_.end() && found->second.error.empty() && !found->second.seconds.empty()) {
            const double students = workbookStudentCount;
            const std::optional<double> uno = counter(found->second, "uno");
            std::printf(
                "\nCalc recording, per student: %s and %s UNO calls (targets: under 15 ms, at most 10 "
                "calls).\n",
                duration(median(found->second.seconds) / students).c_str(),
                uno ? number("%.1f", *uno / students).c_str() : "?");
        }
        const std::optional<double> open = mediansOf(workbookOpenCase);
        if (!open)
            return;
        std::printf("Opening a workbook, click to ready: %s; target at most 1.3 x %s.\n",
                    duration(*open).c_str(), bareOfficeStartCase);
        // Each bare start with a positive median gets one line giving the opening time as a
        // multiple of it. Missing or zero starts are left out, which also avoids dividing by zero.
        for (const char* bareCase : bareOfficeCases)
            if (const std::optional<double> bare = mediansOf(bareCase); bare && *bare > 0)
                std::printf("  %.2f x %s (%s)\n", *open / *bare, bareCase, duration(*bare).c_str());
    }

    // Returns nullopt for a case that was filtered out, failed, or has no timings, so callers can
    // treat all three the same way.
    std::optional<double> mediansOf(const std::string& name) const {
        const auto found = cases_.find(name);
        if (found == cases_.end() || !found->second.error.empty() || found->second.seconds.empty())
            return std::nullopt;
        return median(found->second.seconds);
    }

    static std::optional<double> counter(const Case& c, const std::string& name) {
        const auto found = c.counters.find(name);
        if (found == c.counters.end())
            return std::nullopt;
        return median(found->second);
    }

    static std::string number(const char* format, double value) {
        char text[64];
        std::snprintf(text, sizeof text, format, value);
        return text;
    }

    // Picks the unit from the size of the value. For example, 0.0005 s prints as "500.00 us" and
    // 0.25 s as "250.000 ms".
    static std::string duration(double seconds) {
        if (seconds < 1e-3)
            return number("%.2f us", seconds * 1e6);
        if (seconds < 1)
            return number("%.3f ms", seconds * 1e3);
        return number("%.3f s", seconds);
    }

    static std::string verdict(const CaseTarget& target, double seconds, std::optional<double> ratio,
                               std::optional<double> statements, std::optional<double> roundTrip,
                               std::optional<double> commit, std::optional<double> reference) {
        switch (target.kind) {
        case CaseTarget::Kind::None:
            return "";
        // Worked example: 4 statements, a 0.1 ms round trip and a 2 ms commit give a limit of 3 ×
        // (0.4 + 2) = 7.2 ms. The label shows this limit as 72 × the round trip.
        case CaseTarget::Kind::RoundTrips: {
            if (!ratio || !statements || !roundTrip || !commit)
                return "no round trip measured";
            const double limit = 3 * (*statements * *roundTrip + *commit);
            return number("<= %.0f x: ", limit / *roundTrip) + (seconds <= limit ? "met" : "MISSED");
        }
        case CaseTarget::Kind::Milliseconds:
            return number("< %g ms: ", target.milliseconds) +
                   (seconds * 1e3 < target.milliseconds ? "met" : "MISSED");
        // The reference is the median of another case named in the target. If that case did not
        // run, no verdict is given.
        case CaseTarget::Kind::TimesCase:
            if (!reference)
                return "no reference measured";
            return number("<= %.1f x ", target.factor) + target.reference + ": " +
                   (seconds <= target.factor * *reference ? "met" : "MISSED");
        }
        // Reached only for a kind outside the enumerators handled by the switch.
        return "";
    }

    std::map<std::string, Case> cases_;
};

} // namespace

// Offscreen is set only when QT_QPA_PLATFORM is unset, so a platform chosen by the caller is kept.
// The QApplication is created before any case is registered or run.
int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Numbers as a French teacher types them.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));

    // Initialize removes the benchmark's own flags from argv. Anything left over is reported and
    // ends the program with status 1 before any case runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registercases();
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Teardown runs before printing because the table reads only what the reporter collected.
    teardowncases();

    // The bench script measures the idle program before the cases run and hands the figure over.
    std::optional<double> idle;
    bool ok = false;
    // ok stays false when the variable is missing or not a number, and then no idle row is
    // printed. The kilobytes are divided by 1024 to give megabytes.
    const double kilobytes = qEnvironmentVariable("GRILLE_BENCH_IDLE_RSS_KB").toDouble(&ok);
    if (ok)
        idle = kilobytes / 1024;
    reporter.print(idle);
    benchmark::Shutdown();
    return 0;
}
