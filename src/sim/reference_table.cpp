#include "sim/reference_table.h"

namespace yieldsim {

const ReferenceTable& referenceTable() {
  static constexpr ReferenceTable table = {{
      {3.4e-06, 4.645, 4.5},
      {0.0005, 3.48, 3.291},
      {0.005, 2.807, 2.576},
      {0.01, 2.576, 2.326},
      {0.05, 1.96, 1.645},
      {0.1, 1.645, 1.281},
  }};
  return table;
}

}  // namespace yieldsim
