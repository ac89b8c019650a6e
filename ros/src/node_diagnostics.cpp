// What the node reports on /diagnostics.
#include "node_diagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelgrid_node {

namespace {

using diagnostic_msgs::DiagnosticStatus;

// Bin edges grow by this factor, so a percentile is off by at most about 2 % whether cycles take
// microseconds or minutes. Bin 0 ends at kFirstEdge, bin b at kFirstEdge x 1.02^b.
constexpr double kBinRatio = 1.02;
constexpr double kFirstEdge = 1e-6;  // seconds

// Indexed by CycleSkip, so the order must match the enum. A new enumerator needs a name here and a
// longer array wherever skips are counted.
const char* const kSkipNames[] = {"skipped: no transform", "skipped: transform too old",
                                  "skipped: waiting for the first map", "failed"};

// Three decimals of a millisecond, so down to a microsecond: 0.0123456 s gives "12.346".
std::string millis(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds * 1e3);
  return text;
}

// Starts at OK; the callers raise the level where they find something wrong.
DiagnosticStatus status(const std::string& node, const std::string& what) {
  DiagnosticStatus s;
  s.name = node + ": " + what;
  s.hardware_id = node;
  s.level = DiagnosticStatus::OK;
  return s;
}

void add(DiagnosticStatus& s, const std::string& key, const std::string& value) {
  diagnostic_msgs::KeyValue kv;
  kv.key = key;
  kv.value = value;
  s.values.push_back(kv);
}

}  // namespace

// The first bin whose upper edge is not below the time. For 1 ms, log(1000) / log(1.02) is about
// 348.8, so bin 349, whose edge is about 1.003 ms. Times past the last edge share the last bin.
int CycleStats::binOf(double seconds) {
  // Zero, negative and NaN times end here too; their logarithm would give no usable index.
  if (!(seconds > kFirstEdge)) return 0;
  const int bin = static_cast<int>(std::ceil(std::log(seconds / kFirstEdge) / std::log(kBinRatio)));
  return std::min(bin, kBins - 1);
}

double CycleStats::upperEdge(int bin) { return kFirstEdge * std::pow(kBinRatio, bin); }

// Counts the cycle twice over, for the current report and since the start, under one lock so that
// take never sees one without the other.
void CycleStats::ran(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++cycles_;
  sum_ += seconds;
  max_ = std::max(max_, seconds);
  ++total_cycles_;
  max_ever_ = std::max(max_ever_, seconds);
  ++bins_[binOf(seconds)];
}

void CycleStats::skipped(CycleSkip why, const std::string& failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++skipped_[static_cast<size_t>(why)];
  ++total_skipped_[static_cast<size_t>(why)];
  // The text is kept for failures only, so a later skip for another reason does not wipe it.
  if (why == CycleSkip::kFailed) last_failure_ = failure;
}

// Needs mutex_ held by the caller, as take does; locking it here again would deadlock. Walks the
// bins up to the wanted rank: for 0.5 of 5 cycles that is ceil(2.5) = 3, the third shortest.
double CycleStats::percentile(double fraction) const {
  if (total_cycles_ == 0) return 0.0;
  const double wanted = std::ceil(fraction * static_cast<double>(total_cycles_));
  uint64_t seen = 0;
  for (int bin = 0; bin < kBins; ++bin) {
    seen += bins_[bin];
    // Capped by the longest time seen, since a bin's edge can lie above it: a single cycle of 1 ms
    // reports 1.000 ms, not 1.003.
    if (static_cast<double>(seen) >= wanted) return std::min(upperEdge(bin), max_ever_);
  }
  return max_ever_;
}

// Copies and resets under one lock, so no cycle is lost or counted in two reports. Each call ends
// the interval, so a second caller would take cycles away from the first.
CycleStats::Report CycleStats::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  Report r;
  r.cycles = cycles_;
  r.mean_seconds = cycles_ ? sum_ / static_cast<double>(cycles_) : 0.0;
  r.max_seconds = max_;
  r.skipped = skipped_;
  r.last_failure = last_failure_;
  r.total_cycles = total_cycles_;
  r.total_skipped = total_skipped_;
  r.p50_seconds = percentile(0.5);
  r.p99_seconds = percentile(0.99);
  r.max_ever_seconds = max_ever_;
  // Only the interval's figures restart; the totals, the bins, the longest time and the last
  // failure text stay.
  cycles_ = 0;
  sum_ = max_ = 0.0;
  skipped_ = {};
  return r;
}

void RefusedMessages::refused(const std::string& topic, const std::string& problem) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry& entry = by_topic_[topic];
  ++entry.count;
  entry.last_problem = problem;
}

// Returns a copy, so the caller can go through it without the lock while messages are still being
// refused.
std::map<std::string, RefusedMessages::Entry> RefusedMessages::all() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return by_topic_;
}

// The gravest skip of the interval decides the status, even if most cycles composed: 24 composed
// and 1 failed is an ERROR. `period` is in seconds.
DiagnosticStatus cycleStatus(const std::string& node, const CycleStats::Report& report,
                             double period) {
  DiagnosticStatus s = status(node, "cycle");
  const auto skipped = [&report](CycleSkip why) {
    return report.skipped[static_cast<size_t>(why)];
  };
  if (skipped(CycleSkip::kFailed)) {
    s.level = DiagnosticStatus::ERROR;
    // The text outlives a take, but a non-zero count means it was set again in this interval, so
    // it is not stale.
    s.message = "cycle failed: " + report.last_failure;
  } else if (skipped(CycleSkip::kWaitingForMap)) {
    s.level = DiagnosticStatus::WARN;
    s.message = "waiting for the first map";
  } else if (skipped(CycleSkip::kNoTransform) || skipped(CycleSkip::kOldTransform)) {
    s.level = DiagnosticStatus::WARN;
    s.message = "cycles skipped for want of a transform";
  } else {
    s.message = report.cycles ? "composing" : "no cycle since the last report";
  }
  add(s, "cycles", std::to_string(report.cycles));
  add(s, "cycle time mean (ms)", millis(report.mean_seconds));
  add(s, "cycle time max (ms)", millis(report.max_seconds));
  add(s, "period (ms)", millis(period));
  for (size_t i = 0; i < report.skipped.size(); ++i)
    add(s, kSkipNames[i], std::to_string(report.skipped[i]));
  add(s, "cycles since start", std::to_string(report.total_cycles));
  for (size_t i = 0; i < report.total_skipped.size(); ++i)
    add(s, std::string(kSkipNames[i]) + " since start", std::to_string(report.total_skipped[i]));
  add(s, "cycle time p50 since start (ms)", millis(report.p50_seconds));
  add(s, "cycle time p99 since start (ms)", millis(report.p99_seconds));
  add(s, "cycle time max since start (ms)", millis(report.max_ever_seconds));
  return s;
}

DiagnosticStatus mapLayerStatus(const std::string& node, const std::string& layer,
                                const std::string& from, bool arrived) {
  DiagnosticStatus s = status(node, "map layer " + layer);
  s.level = arrived ? DiagnosticStatus::OK : DiagnosticStatus::WARN;
  s.message = arrived ? "map arrived" : "no map yet";
  add(s, "from", from);
  add(s, "map arrived", arrived ? "true" : "false");
  return s;
}

// `now` must be in seconds on the same clock as last_receipt, or the age means nothing.
DiagnosticStatus sourceStatus(const std::string& node, const SourceStats& stats, double now) {
  DiagnosticStatus s = status(node, "source " + stats.resolved_topic);
  const double age = now - stats.last_receipt;
  const double rate = stats.source.expected_rate;
  // Tested first because the age has no meaning before a first message. After that, a rate of 10
  // per second warns beyond 2 / 10 = 0.2 s, and a rate of 0 turns the age check off.
  if (stats.received == 0) {
    s.level = DiagnosticStatus::ERROR;
    s.message = "no message yet";
  } else if (rate > 0 && age > 2.0 / rate) {
    s.level = DiagnosticStatus::WARN;
    s.message =
        "last message " + millis(age) + " ms ago, expected every " + millis(1.0 / rate) + " ms";
  } else {
    s.message = "receiving";
  }
  add(s, "layer", stats.layer_name);
  add(s, "type", stats.source.type == SensorSource::Type::kLaserScan ? "LaserScan" : "PointCloud2");
  add(s, "age of last message (s)", stats.received ? std::to_string(age) : "none");
  add(s, "expected rate (Hz)", rate > 0 ? std::to_string(rate) : "not given");
  add(s, "received", std::to_string(stats.received));
  add(s, "taken", std::to_string(stats.taken));
  add(s, "dropped: no transform", std::to_string(stats.no_transform));
  add(s, "dropped: refused", std::to_string(stats.refused));
  add(s, "dropped before the node (header.seq gaps)", std::to_string(stats.lost));
  if (!stats.last_problem.empty()) add(s, "last refusal", stats.last_problem);
  add(s, "time per message mean (ms)",
      millis(stats.taken ? stats.busy_seconds / static_cast<double>(stats.taken) : 0.0));
  add(s, "time per message max (ms)", millis(stats.busy_max_seconds));
  return s;
}

// The counts run from the start and are never reset, so one refused message keeps this at WARN for
// as long as the node runs.
DiagnosticStatus refusedStatus(const std::string& node,
                               const std::map<std::string, RefusedMessages::Entry>& refused) {
  DiagnosticStatus s = status(node, "refused messages");
  uint64_t total = 0;
  for (const auto& [topic, entry] : refused) {
    total += entry.count;
    add(s, topic, std::to_string(entry.count) + " refused, the last: " + entry.last_problem);
  }
  s.level = total ? DiagnosticStatus::WARN : DiagnosticStatus::OK;
  s.message = total ? std::to_string(total) + " map messages refused" : "none refused";
  return s;
}

}  // namespace kelgrid_node
