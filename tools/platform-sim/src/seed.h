#pragma once

#include <memory>
#include <string>

#include "options.h"
#include "world.h"

namespace sim {

inline const std::string kDemoCompanyId = "cmp_1";
inline const std::string kSecondCompanyId = "cmp_2";
inline const std::string kThirdCompanyId = "cmp_3";
inline const std::string kDefaultUserId = "usr_1";
// Shop ids the third company's products carry, without any shop row behind them.
inline const std::string kThirdCompanyStalls[] = {"shp_stall_a", "shp_stall_b"};
// Product-level barcodes: the bag has no variant, so a scan finds it; the coffee has variants,
// so its own barcode finds nothing.
inline const std::string kBagBarcode = "2100000000012";
inline const std::string kCoffeeProductBarcode = "2100000000029";

// Twelve digits in, thirteen out: the EAN-13 check digit appended.
std::string ean13(const std::string& twelveDigits);
bool isValidEan13(const std::string& code);

// Date-time text of the platform (UTC, ISO 8601 with milliseconds).
std::string isoTime(int64_t ms);

// The demo platform: a French-speaking company with two shops, a second company, and a third
// without shop rows.
// `publicBase` (e.g. "http://127.0.0.1:3110") makes a few image URLs absolute.
std::unique_ptr<World> buildWorld(const Clock& clock, const SeedSizes& sizes,
                                  const std::string& publicBase);

// The media entry of a product or variant snapshot, from its registered image.
json mediaEntry(const World& world, const std::string& kind, const std::string& id);

}  // namespace sim
