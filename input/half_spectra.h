#pragma once
// Half spectra of the OMA way. For every grouped point and every input (reference channel)
// the positive-lag half of the cross-correlation between the point's response and the
// reference's, c[0 … N−1] with N = blockSize = 1024, and its scaled spectrum.
//
// Files, all named testPath + point name + suffix:
//   ".tsp"  time-series header, one line "fs,type,blocks,x,x,divisor2,x,divisor1,\"text";
//           a sample is raw / divisor1 / divisor2; the record holds 512·blocks samples;
//   ".sts"  the raw samples in the vexal data type `type`, read through a read-only mapping;
//   ".hsp" (one input) or "_<input>.hsp" (several): the reference's name, "fs,N,e" (e the
//           end value of the exponential window the values carry, 1 when computed here)
//           and the N values of c, one per line.

#include "core/load.h"
#include "core/measurement_groups.h"
#include "core/spectra.h"
#include "core/test_identity.h"

namespace zor {

// Reads the half-spectrum set of the grouped points into the analysis state. absent: the
// first half-spectrum file does not exist; refused: nothing in the spectra was changed (a
// message was shown); failed: a message was shown and the spectra are incomplete.
Load readHalfSpectra(const TestIdentity& test, const MeasurementGroups& groups, Spectra& spectra,
                     SpectraModel& model, AnalysisUi& ui);

// Computes the half spectra of every group from its time series, writes the half-spectrum
// files (each replaced only once complete) and loads the set as readHalfSpectra does.
// Without groups or grouped points there is nothing to compute: refused, with no message.
Load computeHalfSpectra(const TestIdentity& test, const MeasurementGroups& groups, Spectra& spectra,
                        SpectraModel& model, AnalysisUi& ui);

}  // namespace zor
