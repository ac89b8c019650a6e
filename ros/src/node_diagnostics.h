#ifndef KELGRID_NODE_NODE_DIAGNOSTICS_H
#define KELGRID_NODE_NODE_DIAGNOSTICS_H

#include <diagnostic_msgs/DiagnosticStatus.h>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "sensor_sources.h"

namespace kelgrid_node {

// Why a cycle did not compose.
enum class CycleSkip { kNoTransform, kOldTransform, kWaitingForMap, kFailed };

// The cycle's timings and skips, per report (since the last take) and since the start. Thread
// safe: the cycle records, the diagnostics timer takes.
class CycleStats {
 public:
  struct Report {
    uint64_t cycles = 0;  // composed since the last report
    double mean_seconds = 0.0, max_seconds = 0.0;
    std::array<uint64_t, 4> skipped{};  // since the last report, by CycleSkip
    std::string last_failure;
    // Since the start: percentiles read from log-spaced bins 2 % wide (the bin's upper edge).
    uint64_t total_cycles = 0;
    std::array<uint64_t, 4> total_skipped{};
    double p50_seconds = 0.0, p99_seconds = 0.0, max_ever_seconds = 0.0;
  };

  void ran(double seconds);
  void skipped(CycleSkip why, const std::string& failure = std::string());
  Report take();

 private:
  static constexpr int kBins = 1200;  // 1 us x 1.02^1200: past an hour
  static int binOf(double seconds);
  static double upperEdge(int bin);
  double percentile(double fraction) const;

  std::mutex mutex_;
  uint64_t cycles_ = 0;
  double sum_ = 0.0, max_ = 0.0;
  std::array<uint64_t, 4> skipped_{};
  std::string last_failure_;
  uint64_t total_cycles_ = 0;
  std::array<uint64_t, 4> total_skipped_{};
  double max_ever_ = 0.0;
  std::array<uint32_t, kBins> bins_{};
};

// Map messages refused, per topic: how many and the last reason. Thread safe.
class RefusedMessages {
 public:
  void refused(const std::string& topic, const std::string& problem);
  struct Entry {
    uint64_t count = 0;
    std::string last_problem;
  };
  std::map<std::string, Entry> all() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Entry> by_topic_;
};

// The statuses of /diagnostics; `node` is the node's name, the prefix of each status name and
// its hardware_id.
diagnostic_msgs::DiagnosticStatus cycleStatus(const std::string& node,
                                              const CycleStats::Report& report, double period);
// A layer that takes a map: `from` is its topic or file.
diagnostic_msgs::DiagnosticStatus mapLayerStatus(const std::string& node, const std::string& layer,
                                                 const std::string& from, bool arrived);
// OK; WARN when the last message is older than twice the period of the source's expected_rate;
// ERROR when none ever arrived.
diagnostic_msgs::DiagnosticStatus sourceStatus(const std::string& node, const SourceStats& stats,
                                               double now);
diagnostic_msgs::DiagnosticStatus refusedStatus(
    const std::string& node, const std::map<std::string, RefusedMessages::Entry>& refused);

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_NODE_DIAGNOSTICS_H
