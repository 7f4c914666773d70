#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim {

// Sizes of the generated catalogue. Zero keeps the hand-written demo data only; a larger number
// is the total wanted for the demo company, the rest being generated deterministically.
struct SeedSizes {
    int products = 0;
    int variantsPerProduct = 3;
    int customers = 0;
    int orders = 0;
};

struct Options {
    int port = 3110;
    bool autoApprove = false;
    bool quiet = false;
    std::vector<std::string> extraClientIds;
    std::string releasesDir;
    double approvalThreshold = 1000;  // cash difference above which a closing waits for approval
    // Apply replays an operation by its op_id only, as a standard idempotency key: a create
    // sent again under a new op_id makes a new row.
    bool strictApply = false;
    SeedSizes sizes;
};

struct ParsedOptions {
    Options options;
    bool showHelp = false;
    std::string error;  // empty when the command line was understood
};

ParsedOptions parseOptions(const std::vector<std::string>& args);
const char* usageText();

}  // namespace sim
