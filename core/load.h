#pragma once
// What reading one of the test's data sets (the FRF set, the groups, the half spectra) did.

namespace zor {

enum class Load {
  loaded,   // the data are in the analysis state
  absent,   // nothing to read: the first file does not exist, or no grouping was given;
            // nothing was changed and no message shown
  refused,  // nothing was changed; a message was shown (except where the reader says not)
  failed,   // a message was shown; the data are incomplete and must not be used
};

}  // namespace zor
