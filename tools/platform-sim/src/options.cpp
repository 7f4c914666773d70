/*
 * Turns the command line into an Options value and holds the help text. The parser goes through
 * the arguments once and stops at the first error, which it returns as text, so the caller has to
 * look at error and showHelp before using the options. The help text repeats defaults by hand and
 * must be changed along with them.
 */
#include "options.h"

#include "http_util.h"

namespace sim {

const char* usageText() {
    return "Usage: orbeka-platform-sim [options]\n"
           "  --port N                  listen on 127.0.0.1:N (default 3110, 0 = any free port)\n"
           "  --auto-approve            the authorization page redirects at once\n"
           "  --client-id ID            register another OAuth client (repeatable)\n"
           "  --releases DIR            serve DIR/latest.json and installers from DIR\n"
           "  --products N              total products of the demo company (generated)\n"
           "  --variants-per-product N  variants of each generated product (default 3)\n"
           "  --customers N             total customers of the demo company\n"
           "  --orders N                total orders of the demo company\n"
           "  --approval-threshold X    cash difference needing approval (default 1000)\n"
           "  --strict-apply            replay operations by op_id only (a create under a\n"
           "                            new op_id makes a new row)\n"
           "  --quiet                   no request log\n"
           "  --help\n";
}

ParsedOptions parseOptions(const std::vector<std::string>& args) {
    ParsedOptions out;
    Options& o = out.options;
    // Reads the value after the option and moves i onto it, so the loop's own ++i lands on the
    // next option. On a bad value the target keeps its old number: "--port 70000" leaves 3110 and
    // sets "invalid value for --port: 70000".
    auto intArg = [&](size_t& i, int min, int max, int& target) {
        if (i + 1 >= args.size()) {
            out.error = args[i] + " needs a value";
            return;
        }
        auto v = parseInteger(args[++i]);
        if (!v || *v < min || *v > max) {
            out.error = "invalid value for " + args[i - 1] + ": " + args[i];
            return;
        }
        target = static_cast<int>(*v);
    };
    // Help does not end the loop, so an unknown option after --help still sets error beside
    // showHelp.
    for (size_t i = 0; i < args.size() && out.error.empty(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            out.showHelp = true;
        } else if (a == "--port") {
            intArg(i, 0, 65535, o.port);
        } else if (a == "--auto-approve") {
            o.autoApprove = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--strict-apply") {
            o.strictApply = true;
        } else if (a == "--client-id" || a == "--releases") {
            // An empty value is refused too. Repeated --client-id values add up, while a later
            // --releases replaces the earlier one.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                out.error = a + " needs a value";
            } else if (a == "--client-id") {
                o.extraClientIds.push_back(args[++i]);
            } else {
                o.releasesDir = args[++i];
            }
        } else if (a == "--products") {
            intArg(i, 0, 1000000, o.sizes.products);
        } else if (a == "--variants-per-product") {
            // The minimum is 1, so a generated product has at least one variant to sell.
            intArg(i, 1, 50, o.sizes.variantsPerProduct);
        } else if (a == "--customers") {
            intArg(i, 0, 1000000, o.sizes.customers);
        } else if (a == "--orders") {
            intArg(i, 0, 1000000, o.sizes.orders);
        } else if (a == "--approval-threshold") {
            // The threshold is a double and intArg writes an int, hence the step through v.
            int v = 0;
            intArg(i, 0, 1000000000, v);
            o.approvalThreshold = v;
        } else {
            out.error = "unknown option: " + a;
        }
    }
    return out;
}

}  // namespace sim
