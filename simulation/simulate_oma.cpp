#include "simulation/simulate_oma.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "grouping/reference_groups.h"
#include "input/test_file_set.h"
#include "input/time_series_file.h"
#include "platform/text_output.h"
#include "simulation/lab_records.h"
#include "simulation/normal_generator.h"

namespace zor {

namespace fs = std::filesystem;

namespace {

// The state settles from rest for this many time constants 1/(ζω) of the slowest mode
// before the record starts, so the record is stationary.
constexpr double kSettlingTimeConstants = 10.0;
// Bound of that settling (4 Mi samples), reached only with damping far below 0.1 %.
constexpr double kMaxSettlingSamples = 4194304.0;
// Seconds between the files of consecutive groups; the grouping needs at least 10.
constexpr int kGroupSpacingSeconds = 20;
// The lines of a half spectrum: 0 … fs/2 in 512 steps.
constexpr int kHalfSpectrumLines = 513;

// The modal coordinate, velocity or acceleration of every mode at every recorded sample,
// driven by independent unit white-noise forces (held over each sample) at the force points.
std::vector<std::vector<double>> modalResponses(const SimulationPlan& plan, NormalGenerator& random,
                                                int samples) {
  const std::vector<StructureMode>& modes = plan.model.modes;
  const double period = 1.0 / plan.sampleRate;
  double slowest = 0;
  std::vector<ModalStep> steps;
  for (const StructureMode& mode : modes) {
    steps.push_back(exactModalStep(mode.frequency, mode.damping, period));
    const double decay = mode.damping * 2 * std::numbers::pi * mode.frequency;
    slowest = slowest == 0 ? decay : std::min(slowest, decay);
  }
  const int settling = static_cast<int>(
      std::min(std::ceil(kSettlingTimeConstants / slowest * plan.sampleRate), kMaxSettlingSamples));

  std::vector<std::vector<double>> responses(modes.size(),
                                             std::vector<double>(static_cast<size_t>(samples)));
  std::vector<double> position(modes.size(), 0.0), velocity(modes.size(), 0.0);
  std::vector<double> forces(plan.forcePoints.size());
  const int kind = plan.options.responseKind;
  for (int k = 0; k < settling + samples; ++k) {
    for (double& force : forces) force = random.next();
    for (size_t r = 0; r < modes.size(); ++r) {
      const StructureMode& mode = modes[r];
      double modalForce = 0;
      for (size_t f = 0; f < forces.size(); ++f) {
        modalForce += mode.shape[static_cast<size_t>(plan.forcePoints[f])] * forces[f];
      }
      const double q = position[r], v = velocity[r];
      if (k >= settling) {
        const double omega = 2 * std::numbers::pi * mode.frequency;
        const double output = kind == 0 ? q
                              : kind == 1
                                  ? v
                                  : modalForce - 2 * mode.damping * omega * v - omega * omega * q;
        responses[r][static_cast<size_t>(k - settling)] = output;
      }
      const ModalStep& step = steps[r];
      position[r] =
          step.transition[0][0] * q + step.transition[0][1] * v + step.input[0] * modalForce;
      velocity[r] =
          step.transition[1][0] * q + step.transition[1][1] * v + step.input[1] * modalForce;
    }
  }
  return responses;
}

bool stampFile(const fs::path& path, fs::file_time_type time, std::string& error) {
  std::error_code status;
  fs::last_write_time(path, time, status);
  if (status) {
    error = "cannot set the modification time of " + path.string() + ": " + status.message();
    return false;
  }
  return true;
}

}  // namespace

std::vector<double> seriesModePeaks(const SimulationPlan& plan, int point) {
  const double lineStep = plan.sampleRate / 2 / (kHalfSpectrumLines - 1);
  std::vector<double> peaks;
  for (const StructureMode& mode : bandModes(plan)) {
    double peak = 0;
    for (int k = 1; k < kHalfSpectrumLines; ++k) {
      const double frequency = k * lineStep;
      const std::complex<double> s(0, 2 * std::numbers::pi * frequency);
      // The free plate's forces are band-limited white noise, the others held over a sample.
      const double hold = plan.options.structure == SimulatedStructure::freeplate
                              ? 1.0
                              : std::sin(std::numbers::pi * frequency / plan.sampleRate) /
                                    (std::numbers::pi * frequency / plan.sampleRate);
      double density = 0;
      for (const int force : plan.forcePoints) {
        const std::complex<double> response =
            modeResponse(mode, point, force, s, plan.options.responseKind);
        density += std::norm(response) * 2 / plan.sampleRate * hold * hold;
      }
      peak = std::max(peak, std::sqrt(density));
    }
    peaks.push_back(peak);
  }
  return peaks;
}

// The free plate: per band mode the error near it of the half spectra the engine estimates,
// in amplitude density: √(noise density² + S/(4n)), the random error √S/(2√n) of √S averaged
// over n = samples/1024 blocks, with S the largest one-sided PSD of the response within
// nearLines of the mode.
std::vector<double> seriesNoiseNearPeaks(const SimulationPlan& plan, int point, double noiseLevel) {
  const double lineStep = plan.sampleRate / 2 / (kHalfSpectrumLines - 1);
  const double blocks = 512.0 * *plan.options.blocks / 1024;
  std::vector<double> density(kHalfSpectrumLines, 0.0);
  for (int k = 1; k < kHalfSpectrumLines; ++k) {
    for (const int force : plan.forcePoints) {
      density[static_cast<size_t>(k)] +=
          std::norm(modalFrf(plan.model, point, force, k * lineStep, 0,
                             plan.options.responseKind)) *
          2 / plan.sampleRate;
    }
  }
  std::vector<double> noise;
  for (const StructureMode& mode : bandModes(plan)) {
    const double half = nearLines(mode, lineStep);
    double largest = 0;
    for (int k = 1; k < kHalfSpectrumLines; ++k) {
      if (std::fabs(k * lineStep - mode.frequency) <= half)
        largest = std::max(largest, density[static_cast<size_t>(k)]);
    }
    noise.push_back(std::sqrt(noiseLevel * noiseLevel + largest / (4 * blocks)));
  }
  return noise;
}

bool writeSimulatedTimeSeries(const SimulationPlan& plan, const fs::path& stem,
                              std::vector<SimulatedRecord>& records, std::string& error) {
  const SimulationOptions& o = plan.options;
  const int samples = 512 * *o.blocks;
  const std::vector<StructureMode>& modes = plan.model.modes;
  NormalGenerator random(o.seed);
  const auto now = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now());
  const int groupCount = static_cast<int>(plan.groups.size());

  for (int g = 0; g < groupCount; ++g) {
    const SimulatedGroup& group = plan.groups[static_cast<size_t>(g)];
    // Each group is its own acquisition: a new stretch of the random forces. The free plate's
    // complex modes are synthesised in the frequency domain, point by point.
    const bool ambient = plan.options.structure == SimulatedStructure::freeplate;
    const std::vector<std::vector<double>> responses =
        ambient ? std::vector<std::vector<double>>() : modalResponses(plan, random, samples);
    const std::vector<std::vector<double>> pointSeries =
        ambient ? ambientResponses(plan.model, plan.forcePoints, group.positions, o.responseKind,
                                   plan.sampleRate, samples, random)
                : std::vector<std::vector<double>>();
    const fs::file_time_type recorded =
        now - std::chrono::seconds(kGroupSpacingSeconds * (groupCount - 1 - g));

    for (size_t i = 0; i < group.names.size(); ++i) {
      const size_t point = static_cast<size_t>(group.positions[i]);
      std::vector<double> series(static_cast<size_t>(samples), 0.0);
      if (ambient) series = pointSeries[i];
      for (size_t r = 0; r < responses.size(); ++r) {
        const double amplitude = modes[r].shape[point];
        const std::vector<double>& response = responses[r];
        for (size_t k = 0; k < series.size(); ++k) series[k] += amplitude * response[k];
      }
      double power = 0;
      for (const double value : series) power += value * value;
      if (o.noise > 0) {
        const double scale = o.noise * std::sqrt(power / samples);
        for (double& value : series) value += scale * random.next();
      }

      double divisor = 1;
      const std::string bytes = encodeSamples(series, o.sampleType, divisor);
      const std::string header =
          timeSeriesHeaderText(plan.sampleRate, o.sampleType, *o.blocks, divisor, group.names[i]);

      const fs::path data = stem.string() + group.names[i] + ".sts";
      const fs::path description = stem.string() + group.names[i] + ".tsp";
      if (!writeFileBytes(data, bytes, error) || !writeFileBytes(description, header, error) ||
          !stampFile(data, recorded, error) || !stampFile(description, recorded, error)) {
        return false;
      }

      SimulatedRecord record;
      record.file = data.filename().string();
      record.point = group.positions[i] + 1;
      record.input = g + 1;
      record.rms = std::sqrt(power / samples);
      record.noiseRms = o.noise * record.rms;
      record.noiseLevel = record.noiseRms * std::sqrt(2 / plan.sampleRate);
      record.peaks = seriesModePeaks(plan, group.positions[i]);
      if (ambient) record.noiseNearPeaks = seriesNoiseNearPeaks(plan, group.positions[i], record.noiseLevel);
      records.push_back(std::move(record));
    }
  }
  return true;
}

}  // namespace zor
