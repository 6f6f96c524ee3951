/*
 * Turns the options of a simulated vibration test into a folder of test files plus a truth.json
 * that states what an analysis of them should find. planSimulation fills in the defaults, checks
 * them, builds the modal model and picks reference and force points; simulateTest then writes the
 * description, the structure, the measurement records and last the truth. The resolved plan is the
 * state that the writers share, so they dereference its optional settings without testing them.
 * Each record writer also fills a list of records, and writeTruth reads those by the position of
 * the mode in bandModes. Point numbers count from 1 in the plan's references and in the files but
 * from 0 in the model and in the plan's force points.
 */
#include "simulation/simulate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <numbers>

#include "grouping/reference_groups.h"
#include "input/frf_file.h"
#include "input/test_file_set.h"
#include "platform/format.h"
#include "platform/text_output.h"
#include "simulation/normal_generator.h"
#include "simulation/free_plate.h"
#include "simulation/simulate_oma.h"

namespace zor {

namespace fs = std::filesystem;

namespace {

// Modes up to this multiple of the maximum frequency contribute to the FRFs: the part of
// the spectrum above the band that the residual terms of a fit absorb.
constexpr double kModelSpan = 4.0;
// A reference must see every mode of the band with at least this fraction of its peak.
constexpr double kWeakestExcitation = 0.05;
// Counted in blocks of 512 samples, so the default record holds 256 · 512 = 131072 samples.
constexpr int kDefaultBlocks = 256;
// With time series the points plus the renumbered references of the later groups must stay below
// this, at 999 or fewer.
constexpr int kMaxGroupedPoints = 1000;
// A modal summary numbers its records' points 0 … 9999, so a test of more points could not be
// analysed to the end.
constexpr int kMaxPoints = 9999;
// An upper bound only: checkOptions also limits the groups to the number of points that are not
// references.
constexpr int kMaxGroups = 49;
constexpr int kMaxInputs = 16;
// The spread s raises the highest damping ratio by exp(s/2), a factor of about 4.81 at π, so at
// the full spread the nominal damping has to stay below about 0.208.
constexpr double kMaxDampingSpread = std::numbers::pi;
// Between the cantilever's first mode (4 Hz) and its second (25.1 Hz): the band a user
// analyses starts above the first mode, which then acts on it from below. Without a mode
// between it and the maximum frequency the default band is the whole range.
constexpr double kCantileverBandLow = 10.0;
// The free plate's default band starts at this fraction of its lowest flexible frequency.
constexpr double kFreePlateBandLow = 0.8;
constexpr int kMaxAverages = 100000;
constexpr double kMaxOverlap = 0.95;

// The name becomes plan.name and with it the start of the test's file names; the default branch
// serves the beam.
std::string structureName(SimulatedStructure structure) {
  switch (structure) {
    case SimulatedStructure::plate:
      return "plate";
    case SimulatedStructure::cantilever:
      return "cantilever";
    case SimulatedStructure::freeplate:
      return "freeplate";
    default:
      return "beam";
  }
}

// Only the message about an empty band uses this; the model itself takes its frequencies from
// elsewhere.
double firstModeFrequency(SimulatedStructure structure) {
  switch (structure) {
    case SimulatedStructure::plate:
      return kPlateFirstFrequency;
    case SimulatedStructure::cantilever:
      return kCantileverFirstFrequency;
    default:
      return kBeamFirstFrequency;
  }
}

// The free plate does not come through here, because planSimulation builds it from a design of its
// own. The point count must already hold a value.
StructureModel makeModel(const SimulationOptions& o, double highestFrequency) {
  switch (o.structure) {
    case SimulatedStructure::plate:
      return makePlateModel(*o.points, o.damping, highestFrequency);
    case SimulatedStructure::cantilever:
      return makeCantileverModel(*o.points, o.damping, highestFrequency);
    default:
      return makeBeamModel(*o.points, o.damping, highestFrequency);
  }
}

// A power of two has a single set bit, which value − 1 clears: 64 & 63 is 0, while 48 & 47 is 32.
// The test for a positive value keeps out 0, which would pass the bit test.
bool isPowerOfTwo(int value) { return value > 0 && (value & (value - 1)) == 0; }

// Stops at the first rule that fails and describes it in error. It dereferences the optional
// settings, so planSimulation has to fill in the defaults first; the averages have a default only
// for H1 estimates and are dereferenced only there.
bool checkOptions(const SimulationOptions& o, std::string& error) {
  const bool plate =
      o.structure == SimulatedStructure::plate || o.structure == SimulatedStructure::freeplate;
  if (plate) {
    int columns = 0, rows = 0;
    // The range is tested first, so plateGrid sees only counts from 4 to the maximum; it fails for
    // a count that forms no grid of at least 2 × 2.
    if (*o.points < 4 || *o.points > kMaxPoints || !plateGrid(*o.points, columns, rows)) {
      error = formatText(
          "--points %d: a plate needs 4 … %d points that form a grid of at least 2 × 2 "
          "(e.g. 60 = 10 × 6)",
          *o.points, kMaxPoints);
      return false;
    }
  } else if (*o.points < 3 || *o.points > kMaxPoints) {
    error = formatText("--points %d: a %s needs 3 … %d points", *o.points,
                       structureName(o.structure).c_str(), kMaxPoints);
    return false;
  }
  // At least one point must remain that is not a reference; planGroups and the choice of force
  // points both count on it.
  if (*o.inputs < 1 || *o.inputs > kMaxInputs || *o.inputs >= *o.points) {
    error = formatText("--inputs %d: needs 1 … %d inputs, fewer than the %d points", *o.inputs,
                       kMaxInputs, *o.points);
    return false;
  }
  // For 2049 lines this gives 2048 / 512 = 4, a power of two, which passes. For 1537 lines it
  // gives 3, which is refused although the remainder is 0.
  const int blocks = (*o.lines - 1) / 512;
  if (*o.lines < 513 || (*o.lines - 1) % 512 != 0 || !isPowerOfTwo(blocks) || blocks > 64) {
    error = formatText(
        "--lines %d: the line count must be 512·k + 1 with k a power of two from 1 to 64 "
        "(513, 1025, 2049, …, 32769), so that the block size 2·(lines − 1) suits the FFT",
        *o.lines);
    return false;
  }
  // The comparison is negated so that NaN, which fails every comparison, is refused as well; the
  // range checks below are written the same way.
  if (!(*o.maxFrequency > 0) || !std::isfinite(*o.maxFrequency)) {
    error = "--max-frequency must be a positive number of Hz";
    return false;
  }
  if (!(o.damping > 0 && o.damping < 1)) {
    error = formatText("--damping %g: the damping ratio must lie between 0 and 1 (a fraction)",
                       o.damping);
    return false;
  }
  if (!(o.dampingSpread >= 0 && o.dampingSpread <= kMaxDampingSpread)) {
    error = formatText(
        "--damping-spread %g: the phase spread must lie between 0 and π (3.14159) radians",
        o.dampingSpread);
    return false;
  }
  // The spread moves the damping ratios apart by up to exp(spread/2) from the nominal one. A
  // damping of 0.3 with a spread of 3 would give 0.3 · 4.48 = 1.34, which is no longer an
  // oscillating mode.
  if (o.damping * std::exp(o.dampingSpread / 2) >= 1) {
    error = formatText(
        "--damping %g with --damping-spread %g: the most damped mode would reach the damping "
        "ratio %g, which must stay below 1",
        o.damping, o.dampingSpread, o.damping * std::exp(o.dampingSpread / 2));
    return false;
  }
  if (!(o.noise >= 0) || !std::isfinite(o.noise)) {
    error = "--noise must be a fraction of 0 or more";
    return false;
  }
  // The automatic value is let through at this point because it depends on the excitation; the
  // check after the estimate options refuses it for everything but a hammer test.
  if (!(o.windowDecay >= 0 || o.windowDecay == kAutomaticWindow) ||
      !std::isfinite(o.windowDecay)) {
    error = "--window must be a decay rate of 0 or more (1/s)";
    return false;
  }
  if (o.responseKind < 0 || o.responseKind > 2) {
    error = "--response must be 0, 1, 2, displacement, velocity or acceleration";
    return false;
  }
  if (o.structure == SimulatedStructure::freeplate) {
    if (o.dampingSpread != 0) {
      error =
          "--damping-spread: the free plate's damping is non-proportional by design (local "
          "dashpots), its modes complex already";
      return false;
    }
  }
  // From here on the options are tested against each other: settings that the chosen kind of test
  // would ignore are refused, so that a user does not believe they took effect.
  if (o.estimate == FrfEstimate::h1) {
    if (o.oma) {
      error = "--estimate h1 applies to FRF tests only: time series are recorded as they are";
      return false;
    }
    const bool hammer = o.excitation == LabExcitation::hammer;
    if (*o.averages < 1 || *o.averages > kMaxAverages) {
      error = formatText("--averages %d: needs 1 … %d averages", *o.averages, kMaxAverages);
      return false;
    }
    if (!(o.overlap >= 0 && o.overlap <= kMaxOverlap)) {
      error = formatText("--overlap %g: the overlap of the blocks must lie between 0 and %g",
                         o.overlap, kMaxOverlap);
      return false;
    }
    if (!(o.forceNoise >= 0) || !std::isfinite(o.forceNoise)) {
      error = "--force-noise must be a fraction of 0 or more";
      return false;
    }
    if (!hammer && o.windowDecay != 0) {
      error =
          "--window applies to exact FRFs and hammer tests: a shaker test's blocks take a "
          "Hanning window";
      return false;
    }
  } else if (o.excitation == LabExcitation::hammer || o.forceNoise != 0 || o.overlap != 0.5 ||
             o.averages) {
    error =
        "--excitation, --averages, --overlap and --force-noise apply to estimated FRFs "
        "(--estimate h1) only";
    return false;
  }
  // Only a hammer test has a block over which defaultHammerDecay can choose a decay, so the
  // request is refused elsewhere and never reaches modalFrf as a number.
  if (o.windowDecay == kAutomaticWindow &&
      !(o.estimate == FrfEstimate::h1 && o.excitation == LabExcitation::hammer)) {
    error = "--window must be a decay rate of 0 or more (1/s)";
    return false;
  }
  // The remaining rules concern time series alone; an FRF test is accepted at this point.
  if (!o.oma) return true;

  if (o.dampingSpread != 0) {
    error =
        "--damping-spread applies to FRF tests only: the time series are simulated from real "
        "modes";
    return false;
  }
  if (o.windowDecay != 0) {
    error = "--window applies to FRF tests only: time series carry no exponential window";
    return false;
  }
  // The default already equals kOmaLines, so this fails only for a line count that the caller set
  // to something else.
  if (*o.lines != kOmaLines) {
    error = "--lines applies to FRF tests only: half spectra always have 513 lines";
    return false;
  }
  if (o.sampleType < 1 || o.sampleType > 4) {
    error = formatText(
        "--sample-type %d: the data-type code must be 1 (16-bit integer), 2 (32-bit integer), "
        "3 (32-bit float) or 4 (64-bit float)",
        o.sampleType);
    return false;
  }
  if (*o.blocks < 6 || *o.blocks > 8192) {
    error = formatText(
        "--blocks %d: a record needs 6 … 8192 blocks of 512 samples (at least three half-"
        "spectrum blocks of 1024)",
        *o.blocks);
    return false;
  }
  // Tighter than the general limit of 9999 points, since the numbers within the groups have to
  // stay below 1000.
  if (*o.points > kMaxGroupedPoints - 1) {
    error = formatText(
        "--points %d with --oma: the measurement groups hold at most %d points, the "
        "references' own numbers among them",
        *o.points, kMaxGroupedPoints - 1);
    return false;
  }
  // Each group needs at least one point of its own, so there can be no more groups than points
  // without a reference.
  const int unreferenced = *o.points - *o.inputs;
  if (*o.inputs == 1 && *o.groups != 1) {
    error = "--groups: with one reference sensor the test is one group";
    return false;
  }
  // Every group after the first adds one number per reference. With 990 points and 3 references, 4
  // groups need 990 + 9 = 999 numbers and pass, while 5 groups need 1002 and fail.
  if (*o.groups < 1 || *o.groups > std::min(kMaxGroups, unreferenced) ||
      *o.points + (*o.groups - 1) * *o.inputs > kMaxGroupedPoints - 1) {
    error = formatText("--groups %d: needs 1 … %d groups for %d points and %d references",
                       *o.groups, std::min(kMaxGroups, unreferenced), *o.points, *o.inputs);
    return false;
  }
  return true;
}

// Measurement groups: group 1 holds the references at their own points; each later group
// carries the reference sensors again under numbers of their own. The other points are
// shared out in order, the first groups taking one more when they do not divide evenly.
std::vector<SimulatedGroup> planGroups(const SimulationPlan& plan) {
  const int points = plan.model.pointCount;
  const int inputs = static_cast<int>(plan.references.size());
  const int groupCount = *plan.options.groups;
  // The points without a reference, ascending; the references are added to the groups separately
  // below.
  std::vector<int> others;
  for (int p = 1; p <= points; ++p) {
    if (std::find(plan.references.begin(), plan.references.end(), p) == plan.references.end()) {
      others.push_back(p);
    }
  }
  // The repeated references are numbered upwards from base + 1, continuing from group to group.
  // With two references, group 2 gets base + 1 and base + 2, and group 3 gets base + 3 and base +
  // 4.
  const int base = ownNumberBase(points);
  std::vector<SimulatedGroup> groups(static_cast<size_t>(groupCount));
  size_t next = 0;
  for (int g = 0; g < groupCount; ++g) {
    SimulatedGroup& group = groups[static_cast<size_t>(g)];
    // For 30 points, 2 references and 3 groups there are 28 points to share: 28 / 3 is 9 with
    // remainder 1, so the shares are 10, 9 and 9. The shares add up to the whole list, so next
    // never runs past its end.
    const size_t share =
        others.size() / static_cast<size_t>(groupCount) +
        (static_cast<size_t>(g) < others.size() % static_cast<size_t>(groupCount) ? 1 : 0);
    std::vector<int> members(others.begin() + static_cast<std::ptrdiff_t>(next),
                             others.begin() + static_cast<std::ptrdiff_t>(next + share));
    next += share;
    // In the first group the references are ordinary members sorted in among the others by point
    // number, whereas in later groups they come first, in the order of the plan.
    if (g == 0) {
      members.insert(members.end(), plan.references.begin(), plan.references.end());
      std::sort(members.begin(), members.end());
    } else {
      for (int j = 0; j < inputs; ++j) {
        group.names.push_back(std::to_string(base + (g - 1) * inputs + j + 1));
        // The position is an index from 0 into the model, while samePosition holds the point
        // number from 1, which leaves 0 free to mean that the channel has no counterpart. The four
        // lists of a group must grow together, as they are read by a common index.
        group.positions.push_back(plan.references[static_cast<size_t>(j)] - 1);
        group.references.push_back(1);
        group.samePosition.push_back(plan.references[static_cast<size_t>(j)]);
      }
    }
    for (const int p : members) {
      // Can be true in the first group only, because the points shared out to the others exclude
      // the references.
      const bool reference =
          std::find(plan.references.begin(), plan.references.end(), p) != plan.references.end();
      group.names.push_back(std::to_string(p));
      group.positions.push_back(p - 1);
      group.references.push_back(reference ? 1 : 0);
      group.samePosition.push_back(0);
    }
  }
  return groups;
}

// The pairs of equal positions link each repeated reference to the point it really sits on. A
// single group repeats none, and FRF tests have no groups, so the list then stays empty.
std::string testDescription(const SimulationPlan& plan) {
  TestDescriptionFields fields;
  fields.name = plan.name;
  fields.points = plan.model.pointCount;
  fields.references = plan.references;
  fields.responseKind = plan.options.responseKind;
  if (plan.options.oma && plan.groups.size() > 1) {
    for (const SimulatedGroup& group : plan.groups) {
      for (size_t i = 0; i < group.names.size(); ++i) {
        if (group.samePosition[i] != 0)
          fields.samePosition.emplace_back(group.names[i], group.samePosition[i]);
      }
    }
  }
  return testDescriptionText(fields);
}

// The structure: one Cartesian component whose node k is measured point k, moving out of
// plane (z) with its point.
bool writeSimulatedStructure(const SimulationPlan& plan, const fs::path& stem, std::string& error) {
  std::vector<StructureNode> nodes(static_cast<size_t>(plan.model.pointCount));
  for (size_t p = 0; p < nodes.size(); ++p) {
    nodes[p].position = plan.model.positions[p];
    // Index 2 is the z direction; the text is the number of the measured point, which counts from
    // 1 while the nodes count from 0.
    nodes[p].constraints[2] = std::to_string(p + 1);
  }
  return writeStructureFiles(stem, nodes, error);
}

// Both indices count from 0 and the names from 1: point 4 of input 1 becomes 5_2.frf with two
// inputs, and point 4 becomes 5.frf with a single one. The caller puts the stem in front.
std::string frfFileName(int point, int input, int inputs) {
  return inputs == 1 ? formatText("%d.frf", point + 1) : formatText("%d_%d.frf", point + 1, input + 1);
}

// The FRFs as a lab estimates them from time records, with the error of each against the
// exact FRF it estimates, overall and near every band mode.
bool writeEstimatedFrfFiles(const SimulationPlan& plan, const fs::path& stem,
                            std::vector<SimulatedRecord>& records, LabEstimate& estimate,
                            std::string& error) {
  const SimulationOptions& o = plan.options;
  const int lines = *o.lines;
  // The lines include both 0 and the maximum, so there is one interval fewer than lines: 180 Hz
  // over 1025 lines gives 180 / 1024 = 0.176 Hz.
  const double step = *o.maxFrequency / (lines - 1);
  const int inputs = static_cast<int>(plan.references.size());
  LabOptions lab;
  lab.excitation = o.excitation;
  lab.averages = *o.averages;
  lab.overlap = o.overlap;
  lab.forceNoise = o.forceNoise;
  lab.responseNoise = o.noise;
  // planSimulation has normally replaced the automatic value by a number already; −1 asks the
  // estimator to choose for itself.
  lab.windowDecay = o.windowDecay == kAutomaticWindow ? -1 : o.windowDecay;
  lab.seed = o.seed;
  std::vector<int> references;
  // The estimator counts points from 0, the plan from 1.
  for (const int reference : plan.references) references.push_back(reference - 1);
  if (!estimateLabFrfs(plan.model, references, o.responseKind, *o.maxFrequency, lines, lab,
                       estimate, error))
    return false;
  const std::vector<StructureMode> band = bandModes(plan);

  std::vector<std::complex<double>> exact(static_cast<size_t>(lines));
  for (int j = 0; j < inputs; ++j) {
    const int excitation = plan.references[static_cast<size_t>(j)] - 1;
    for (int p = 0; p < plan.model.pointCount; ++p) {
      const std::vector<std::complex<double>>& values =
          estimate.frf[static_cast<size_t>(j)][static_cast<size_t>(p)];
      double power = 0, errorPower = 0;
      for (int k = 0; k < lines; ++k) {
        // The exact FRF carries the decay that the estimator reports it used, so the damping added
        // by the exponential window does not count as an estimation error.
        exact[static_cast<size_t>(k)] = modalFrf(plan.model, p, excitation, k * step,
                                                 estimate.windowDecay, o.responseKind);
        power += std::norm(exact[static_cast<size_t>(k)]);
        if (k > 0) errorPower += std::norm(values[static_cast<size_t>(k)] - exact[static_cast<size_t>(k)]);
      }
      const std::string name = frfFileName(p, j, inputs);
      if (!writeFileBytes(stem.string() + name,
                          frfFileText(*o.maxFrequency, estimate.windowDecay, values), error))
        return false;

      SimulatedRecord record;
      record.file = stem.filename().string() + name;
      record.point = p + 1;
      record.input = j + 1;
      // The level of the exact FRF, not of the estimate, so it carries no share of the errors.
      record.rms = std::sqrt(power / lines);
      record.noiseRms = std::sqrt(errorPower / (lines - 1));
      record.noiseLevel = record.noiseRms;
      record.peaks = frfModePeaks(plan, p, j);
      for (const StructureMode& mode : band) {
        const double half = nearLines(mode, step);
        double sum = 0;
        int count = 0;
        for (int k = 1; k < lines; ++k) {
          if (std::fabs(k * step - mode.frequency) > half) continue;
          sum += std::norm(values[static_cast<size_t>(k)] - exact[static_cast<size_t>(k)]);
          ++count;
        }
        // One entry per mode in the order of bandModes, the same order as record.peaks; writeTruth
        // pairs the two by index. The zero only guards the division when no line lies near enough.
        record.noiseNearPeaks.push_back(count > 0 ? std::sqrt(sum / count) : 0.0);
      }
      records.push_back(std::move(record));
    }
  }
  return true;
}

// Writes the exact FRFs, with noise added on top if requested, one file for each pair of input and
// point. Unlike the estimated records, these leave noiseNearPeaks empty, and writeTruth takes that
// as the sign to omit the visibility of the modes.
bool writeFrfFiles(const SimulationPlan& plan, const fs::path& stem,
                   std::vector<SimulatedRecord>& records, std::string& error) {
  const SimulationOptions& o = plan.options;
  const int lines = *o.lines;
  const double step = *o.maxFrequency / (lines - 1);
  const int inputs = static_cast<int>(plan.references.size());
  // One generator runs through all files, so the noise in a file depends on how many numbers the
  // earlier ones drew. Changing the order of the loops changes the data that a given seed
  // produces.
  NormalGenerator noise(o.seed);
  std::vector<std::complex<double>> values(static_cast<size_t>(lines));

  for (int j = 0; j < inputs; ++j) {
    const int excitation = plan.references[static_cast<size_t>(j)] - 1;
    for (int p = 0; p < plan.model.pointCount; ++p) {
      double power = 0;
      for (int k = 0; k < lines; ++k) {
        values[static_cast<size_t>(k)] =
            modalFrf(plan.model, p, excitation, k * step, o.windowDecay, o.responseKind);
        // Summed before any noise is added, so both the noise level and the recorded RMS refer to
        // the exact FRF.
        power += std::norm(values[static_cast<size_t>(k)]);
      }
      // The real and imaginary parts each get half the noise power. With a noise of 0.01 and an
      // FRF of RMS 2 the scale is 0.01 · √(4/2) = 0.0141, and the two parts together have RMS
      // 0.02.
      if (o.noise > 0) {
        // Complex noise whose RMS magnitude is the given fraction of the FRF's RMS.
        const double scale = o.noise * std::sqrt(power / lines / 2);
        for (auto& value : values) {
          // Drawn in two statements because C++ leaves the order in which function arguments are
          // evaluated open; two calls inside one argument list could swap the parts between
          // compilers.
          const double re = noise.next();
          const double im = noise.next();
          value += scale * std::complex<double>(re, im);
        }
      }
      const std::string name =
          inputs == 1 ? formatText("%d.frf", p + 1) : formatText("%d_%d.frf", p + 1, j + 1);
      if (!writeFileBytes(stem.string() + name, frfFileText(*o.maxFrequency, o.windowDecay, values),
                          error))
        return false;

      SimulatedRecord record;
      record.file = stem.filename().string() + name;
      record.point = p + 1;
      record.input = j + 1;
      record.rms = std::sqrt(power / lines);
      // The intended level rather than one measured from the drawn noise.
      record.noiseRms = o.noise * record.rms;
      record.noiseLevel = record.noiseRms;
      record.peaks = frfModePeaks(plan, p, j);
      records.push_back(std::move(record));
    }
  }
  return true;
}

// JSON has no complex numbers, so a value is stored as an array of its real and imaginary part.
nlohmann::ordered_json complexPair(std::complex<double> value) {
  return nlohmann::ordered_json::array({value.real(), value.imag()});
}

// The pole and the complex shape at every point of a mode: with the references, its residues.
void addModalModel(nlohmann::ordered_json& entry, const StructureMode& mode, int points) {
  // The shape arrays are indexed by point from 0, so the entry for reference number n is at n − 1.
  entry["pole"] = complexPair(modePole(mode));
  nlohmann::ordered_json re = nlohmann::ordered_json::array();
  nlohmann::ordered_json im = nlohmann::ordered_json::array();
  for (int p = 0; p < points; ++p) {
    const std::complex<double> value = complexShape(mode, p);
    re.push_back(value.real());
    im.push_back(value.imag());
  }
  entry["shapeRe"] = re;
  entry["shapeIm"] = im;
}

// Gathers the settings as resolved, the modes and the records into truth.json. estimate is null
// unless the FRFs were estimated. Every record must hold one peak for each mode of bandModes,
// since the loop over the modes indexes them without a check.
bool writeTruth(const SimulationPlan& plan, const std::vector<SimulatedRecord>& records,
                const LabEstimate* estimate, const fs::path& outdir, std::string& error) {
  const SimulationOptions& o = plan.options;
  nlohmann::ordered_json truth;
  truth["structure"] = plan.name;
  truth["way"] = o.oma ? "oma" : "classical";
  truth["band"] = {{"low", 0.0}, {"high", *o.maxFrequency}};
  truth["lines"] = *o.lines;
  truth["frequencyStep"] = *o.maxFrequency / (*o.lines - 1);
  truth["points"] = plan.model.pointCount;
  truth["inputs"] = plan.references.size();
  truth["references"] = plan.references;
  truth["responseKind"] = o.responseKind;
  // For estimated FRFs the decay really applied is stated, which is the one the error of each
  // record was measured with.
  truth["windowDecay"] = estimate ? estimate->windowDecay : o.windowDecay;
  truth["noise"] = o.noise;
  truth["seed"] = o.seed;
  truth["modesAboveBand"] = !o.oma && o.modesAboveBand;
  if (estimate) {
    const bool hammer = o.excitation == LabExcitation::hammer;
    nlohmann::ordered_json lab;
    lab["method"] = "h1";
    lab["excitation"] = hammer ? "hammer" : "shaker";
    lab["averages"] = *o.averages;
    // Each hammer hit is a block of its own, so the overlap option has no effect there and 0 is
    // written in its place.
    lab["overlap"] = hammer ? 0.0 : o.overlap;
    lab["window"] = hammer ? "force and exponential" : "hanning";
    lab["forceNoise"] = o.forceNoise;
    lab["responseNoise"] = o.noise;
    lab["sampleRate"] = estimate->sampleRate;
    lab["blockSize"] = estimate->blockSize;
    if (!hammer) lab["recordLength"] = estimate->recordLength;
    lab["aboveNoiseRatio"] = kAboveNoiseRatio;
    truth["estimate"] = lab;
  }
  // Only the free plate is given defaults for these two settings; for another structure they may
  // be empty, and dereferencing them would be undefined.
  if (o.structure == SimulatedStructure::freeplate) {
    truth["bandModes"] = *o.bandModes;
    truth["structureSeed"] = *o.structureSeed;
  }
  if (o.oma) {
    truth["sampleRate"] = plan.sampleRate;
    truth["blocks"] = *o.blocks;
    truth["sampleType"] = o.sampleType;
    truth["groups"] = plan.groups.size();
    std::vector<int> forces;
    for (const int p : plan.forcePoints) forces.push_back(p + 1);
    truth["forcePoints"] = forces;
  }
  const int points = plan.model.pointCount;
  nlohmann::ordered_json modes = nlohmann::ordered_json::array();
  const std::vector<StructureMode> band = bandModes(plan);
  for (size_t r = 0; r < band.size(); ++r) {
    const StructureMode& mode = band[r];
    nlohmann::ordered_json entry;
    entry["frequency"] = mode.frequency;
    entry["damping"] = mode.damping;
    // Plate modes carry two indices. The other structures have one, held in mode.m but written
    // under the key n.
    if (plan.options.structure == SimulatedStructure::plate ||
        plan.options.structure == SimulatedStructure::freeplate) {
      entry["m"] = mode.m;
      entry["n"] = mode.n;
    } else {
      entry["n"] = mode.m;
    }
    entry["inDefaultBand"] = mode.frequency >= plan.defaultBandLow;
    addModalModel(entry, mode, points);
    nlohmann::ordered_json peaks = nlohmann::ordered_json::array();
    // The list has one value per record, in the order of the records array further down.
    for (const SimulatedRecord& record : records) peaks.push_back(record.peaks[r]);
    entry["peakResponse"] = peaks;
    // Looking at the first record is enough, because a single writer fills them all in the same
    // way.
    if (!records.empty() && !records.front().noiseNearPeaks.empty()) {
      // Per record the estimate's error near the mode and the mode's peak against it.
      nlohmann::ordered_json near = nlohmann::ordered_json::array();
      nlohmann::ordered_json ratios = nlohmann::ordered_json::array();
      double best = 0;
      bool clean = false;
      for (const SimulatedRecord& record : records) {
        const double noise = record.noiseNearPeaks[r];
        near.push_back(noise);
        if (noise > 0) {
          ratios.push_back(record.peaks[r] / noise);
          // The best record counts, as one good view of a mode suffices to find it: ratios of 3
          // and 12 give a visibility of 12.
          best = std::max(best, record.peaks[r] / noise);
        } else {
          ratios.push_back(nullptr);
          // A peak without any error near it has an unlimited ratio, which JSON cannot express. It
          // is written as null, and the mode then counts as above the noise whatever the other
          // records show.
          clean = clean || record.peaks[r] > 0;
        }
      }
      entry["noiseNearPeak"] = near;
      entry["peakToNoise"] = ratios;
      if (clean) {
        entry["visibility"] = nullptr;
      } else {
        entry["visibility"] = best;
      }
      entry["aboveNoise"] = clean || best >= kAboveNoiseRatio;
    }
    modes.push_back(entry);
  }
  truth["modes"] = modes;
  truth["defaultBand"] = {{"low", plan.defaultBandLow}, {"high", *o.maxFrequency}};
  truth["dampingSpread"] = o.dampingSpread;
  nlohmann::ordered_json residual = nlohmann::ordered_json::array();
  for (const StructureMode& mode : plan.model.modes) {
    // The complement of the band: modes exactly at the maximum frequency belong here, since
    // bandModes ends strictly below it. The list is empty when planSimulation has removed these
    // modes.
    if (mode.frequency < *o.maxFrequency) continue;
    nlohmann::ordered_json entry;
    entry["frequency"] = mode.frequency;
    entry["damping"] = mode.damping;
    addModalModel(entry, mode, points);
    residual.push_back(entry);
  }
  truth["residualModes"] = residual;
  nlohmann::ordered_json written = nlohmann::ordered_json::array();
  for (const SimulatedRecord& record : records) {
    nlohmann::ordered_json entry;
    entry["file"] = record.file;
    entry["point"] = record.point;
    // record.input holds the group number for time series, so only the key differs.
    entry[o.oma ? "group" : "input"] = record.input;
    entry["rms"] = record.rms;
    entry["noiseRms"] = record.noiseRms;
    entry["noiseLevel"] = record.noiseLevel;
    written.push_back(entry);
  }
  truth["records"] = written;
  return writeFileBytes(outdir / "truth.json", truth.dump(2) + "\n", error);
}

}  // namespace

// Resolves the options into a plan, or returns false with a message. The order matters: defaults
// before checks, checks before the model is built, and the model with its final damping and modes
// before points are chosen on it.
bool planSimulation(const SimulationOptions& options, SimulationPlan& plan, std::string& error) {
  plan = SimulationPlan();
  SimulationOptions& o = plan.options;
  // The defaults are filled into the plan's copy, so the caller's options stay as given and the
  // writers read the resolved values.
  o = options;
  const bool plate = o.structure == SimulatedStructure::plate;
  const bool cantilever = o.structure == SimulatedStructure::cantilever;
  const bool freeplate = o.structure == SimulatedStructure::freeplate;
  plan.name = structureName(o.structure);
  // These must come before the general defaults, which fill only what is still empty and would
  // otherwise give the free plate the beam's values.
  if (freeplate) {
    if (!o.points) o.points = 42;
    if (!o.maxFrequency) o.maxFrequency = 1000.0;
    if (!o.bandModes) o.bandModes = 30;
    // Without a seed of its own the structure follows the general seed; giving one keeps the same
    // plate while the noise varies.
    if (!o.structureSeed) o.structureSeed = o.seed;
  }
  if (!o.points) o.points = plate ? 60 : 30;
  if (!o.inputs) o.inputs = plate ? 2 : 1;
  if (!o.lines) o.lines = o.oma ? kOmaLines : (plate ? 1025 : 2049);
  // A time series gets 180 Hz whatever the structure, except for the free plate, which already has
  // its 1000 Hz. For FRF tests the plate gets 180, the cantilever 400 and the beam 560 Hz.
  if (!o.maxFrequency) o.maxFrequency = plate || o.oma ? 180.0 : cantilever ? 400.0 : 560.0;
  if (!o.blocks) o.blocks = kDefaultBlocks;
  if (!o.groups) o.groups = *o.inputs > 1 ? 3 : 1;
  // Left empty for exact FRFs, so that checkOptions can tell that a caller asked for averages
  // where they have no meaning.
  if (o.estimate == FrfEstimate::h1 && !o.averages)
    o.averages = o.excitation == LabExcitation::hammer ? 5 : 30;
  if (!checkOptions(o, error)) return false;

  const double top = *o.maxFrequency;
  if (freeplate) {
    FreePlateDesign design;
    design.points = *o.points;
    design.bandModes = *o.bandModes;
    design.maxFrequency = top;
    design.seed = *o.structureSeed;
    if (!makeFreePlateModel(design, plan.model, error)) return false;
    // Above the rigid-body modes on the supports.
    for (const StructureMode& mode : plan.model.modes) {
      // The sum of the indices separates the flexible modes from the rigid-body ones. The search
      // ends at the first match, so it relies on the model listing its modes from the lowest
      // frequency up.
      if (mode.m + mode.n >= 2) {
        plan.defaultBandLow = kFreePlateBandLow * mode.frequency;
        break;
      }
    }
  } else {
    // For a plate with a maximum of 180 Hz the modes are built up to 720 Hz.
    plan.model = makeModel(o, kModelSpan * top);
  }
  // Has to precede the choice of the window decay, which depends on the slowest decaying mode and
  // so on the final damping ratios.
  applyDampingSpread(plan.model, o.dampingSpread);
  if (o.windowDecay == kAutomaticWindow) {
    // The last argument is the length of a block in seconds: 4 · (lines − 1) samples at 4 ·
    // maxFrequency, or 2048 / 560 = 3.66 s for 2049 lines up to 560 Hz.
    o.windowDecay = defaultHammerDecay(plan.model, top, (*o.lines - 1) / top);
  }
  // Below the second mode there is nothing above the first to analyse: the default band is
  // then the whole range.
  if (cantilever && std::any_of(plan.model.modes.begin(), plan.model.modes.end(),
                                [top](const StructureMode& mode) {
                                  return mode.frequency >= kCantileverBandLow &&
                                         mode.frequency < top;
                                })) {
    plan.defaultBandLow = kCantileverBandLow;
  }
  // Time series are sampled at 2·maxFrequency: what lies above half the sampling rate an
  // anti-alias filter removes.
  if (o.oma) plan.sampleRate = 2 * top;
  // The free plate's time series are synthesised exactly, modes above the band included.
  if ((o.oma && !freeplate) || !o.modesAboveBand) {
    // Done before the points are chosen and the records computed, so the removed modes leave no
    // trace in the FRFs or among the residual modes of the truth.
    std::erase_if(plan.model.modes,
                  [top](const StructureMode& mode) { return mode.frequency >= top; });
  }
  // Later steps take at least one mode in the band for granted, so an empty band ends the plan
  // here.
  if (bandModes(plan).empty()) {
    error =
        formatText("--max-frequency %g: no mode of the %s lies below it (the first is at %g Hz)",
                   top, plan.name.c_str(), firstModeFrequency(o.structure));
    return false;
  }

  const std::vector<int> chosen =
      chooseExcitationPoints(plan.model, top, *o.inputs, {}, plan.weakestExcitation);
  if (freeplate && !chosen.empty()) {
    // The free plate's later inputs are chosen to separate its close modes: every mode needs
    // one input that sees it, not every input.
    plan.weakestExcitation = 1;
    // Each mode is rated by the input that sees it best, and the plan by its worst rated mode. If
    // one mode reaches 0.02 and 0.6 of its peak at two inputs and another 0.3 and 0.01, the result
    // is min(0.6, 0.3) = 0.3, which passes the limit of 0.05.
    for (const StructureMode& mode : plan.model.modes) {
      if (mode.frequency >= top) continue;
      double best = 0;
      for (const int p : chosen)
        best = std::max(best, mode.shape[static_cast<size_t>(p)] / mode.peakAmplitude);
      plan.weakestExcitation = std::min(plan.weakestExcitation, best);
    }
  }
  // The empty choice is tested as well, since the excitation figure alone would not show that no
  // points were found.
  if (chosen.empty() || plan.weakestExcitation < kWeakestExcitation) {
    error = formatText(
        "no %d reference point(s) among the %d points excite every mode below %g Hz (each "
        "needs %g %% of its peak amplitude there): use more points or a lower --max-frequency",
        *o.inputs, *o.points, top, 100 * kWeakestExcitation);
    return false;
  }
  for (const int p : chosen) plan.references.push_back(p + 1);

  if (o.oma) {
    // Four forces for the plates and three for the others, but no more than there are points
    // without a reference: 4 points with 2 inputs get 2 forces.
    const int forces = std::min(plate || freeplate ? 4 : 3, *o.points - *o.inputs);
    double weakestForce = 0;
    plan.forcePoints = chooseExcitationPoints(plan.model, top, forces, chosen, weakestForce);
    // Reads the references and the point count from the plan, so both have to be in place by now.
    plan.groups = planGroups(plan);
  }
  return true;
}

double nearLines(const StructureMode& mode, double lineStep) {
  return std::max(8 * lineStep, 2 * mode.damping * mode.frequency);
}

// The modes strictly between 0 and the maximum frequency, copied in the model's order. The peaks
// and errors in the records are stored by position in this list, so a change to its filter or
// order shifts all of them together.
std::vector<StructureMode> bandModes(const SimulationPlan& plan) {
  std::vector<StructureMode> band;
  for (const StructureMode& mode : plan.model.modes) {
    if (mode.frequency > 0 && mode.frequency < *plan.options.maxFrequency) band.push_back(mode);
  }
  return band;
}

// Finds for each band mode the largest magnitude of its own contribution to one FRF, with the
// other modes left out. The peak is taken on the spectral lines, so it falls slightly below the
// true maximum when the resonance lies between two lines. input is an index into the references,
// from 0.
std::vector<double> frfModePeaks(const SimulationPlan& plan, int point, int input) {
  const SimulationOptions& o = plan.options;
  const int excitation = plan.references[static_cast<size_t>(input)] - 1;
  const double step = *o.maxFrequency / (*o.lines - 1);
  std::vector<double> peaks;
  for (const StructureMode& mode : bandModes(plan)) {
    double peak = 0;
    for (int k = 0; k < *o.lines; ++k) {
      // The real part is the decay of the exponential window, which lowers and widens the peaks
      // just as it does in the written FRFs.
      const std::complex<double> s(o.windowDecay, 2 * std::numbers::pi * k * step);
      peak = std::max(peak, std::abs(modeResponse(mode, point, excitation, s, o.responseKind)));
    }
    peaks.push_back(peak);
  }
  return peaks;
}

// Plans the test before touching the disk, so unusable options leave the folder as it was. A
// failure later on reports writeFailed and leaves in place the files written up to then.
SimulationResult simulateTest(const SimulationOptions& options, const std::string& outdir,
                              std::string& error) {
  SimulationPlan plan;
  if (!planSimulation(options, plan, error)) return SimulationResult::unusableArguments;

  const fs::path folder(outdir);
  std::error_code status;
  fs::create_directories(folder, status);
  // The folder's existence decides, not the status of its creation, so a folder that is already
  // there is accepted.
  if (!fs::is_directory(folder, status)) {
    error = "cannot create the folder " + outdir;
    return SimulationResult::writeFailed;
  }
  // The stem is a prefix rather than a file: with the number and extension appended it gives names
  // such as plate#5_2.frf.
  const fs::path stem = folder / (plan.name + "#");
  std::vector<SimulatedRecord> records;
  const bool estimated = plan.options.estimate == FrfEstimate::h1;
  LabEstimate estimate;
  // The chain stops at the first failure. The files of an earlier test of the same name go first,
  // so none of them mixes with the new ones, and the truth comes last because it needs the
  // finished records and the estimator's figures.
  const bool written =
      removeEarlierTest(folder, plan.name, error) &&
      writeFileBytes(folder / (plan.name + ".ini"), testDescription(plan), error) &&
      writeSimulatedStructure(plan, stem, error) &&
      (plan.options.oma ? writeSimulatedTimeSeries(plan, stem, records, error)
       : estimated      ? writeEstimatedFrfFiles(plan, stem, records, estimate, error)
                        : writeFrfFiles(plan, stem, records, error)) &&
      writeTruth(plan, records, estimated ? &estimate : nullptr, folder, error);
  return written ? SimulationResult::written : SimulationResult::writeFailed;
}

}  // namespace zor
