// Under ADAUGA_KERNEL every case starts the program with that kernel. One that this processor
// cannot run is skipped whole, saying so, rather than failed case by case.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "copy/drop_blanks.hpp"

namespace {

class ForcedKernel : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* name = std::getenv("ADAUGA_KERNEL");
    if (name == nullptr) return;
    for (const auto& variant : adauga::kernel_variants()) {
      if (name == std::string(variant.name) && !variant.supported()) {
        GTEST_SKIP() << "this processor cannot run the " << name << " kernel";
      }
    }
    std::cout << "every case runs the program with the " << name << " kernel\n";
  }
};

[[maybe_unused]] const auto* const registered =
    ::testing::AddGlobalTestEnvironment(new ForcedKernel);

}  // namespace
