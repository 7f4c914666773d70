/*
 * Builds the HTML shown in the browser once the sign-in's redirect has been judged. One constant
 * template holds double-brace placeholders, and callbackPage fills a fresh copy with the wording,
 * colours and icon of success or failure. Nothing is kept between calls, so the result depends
 * only on the flag.
 */
#include "auth/callback_page.h"

#include <string_view>

namespace orbeka::auth {
namespace {

// A placeholder added here needs its own replaceAll call in callbackPage, or the browser shows it
// literally. The heading stands in both the title and the h1.
constexpr std::string_view kTemplate = R"html(<!DOCTYPE html>
<html lang="fr">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{{heading}} | Orbeka</title>
</head>
<body style="margin:0;min-height:100vh;display:flex;flex-direction:column;align-items:center;justify-content:center;background:#fffcfa;font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',Roboto,Helvetica,Arial,sans-serif;color:#475569;">
<div style="display:flex;align-items:center;gap:10px;margin-bottom:24px;">
<svg width="36" height="36" viewBox="0 0 36 36" aria-hidden="true"><rect width="36" height="36" rx="10" fill="#fd982e"/><circle cx="18" cy="18" r="8.5" fill="none" stroke="#ffffff" stroke-width="4"/></svg>
<span style="font-size:22px;font-weight:700;color:#0f172a;letter-spacing:-0.01em;">Orbeka</span>
</div>
<main style="box-sizing:border-box;width:min(440px,calc(100vw - 32px));background:#ffffff;border:1px solid #f1e7de;border-radius:16px;box-shadow:0 10px 30px rgba(15,23,42,0.08);padding:36px 32px;text-align:center;">
<div style="width:64px;height:64px;margin:0 auto 20px;border-radius:50%;background:{{tint}};display:flex;align-items:center;justify-content:center;">
{{icon}}
</div>
<p style="margin:0 0 6px;font-size:12px;font-weight:600;letter-spacing:0.08em;text-transform:uppercase;color:{{colour}};">{{caption}}</p>
<h1 style="margin:0 0 12px;font-size:24px;line-height:1.3;color:#0f172a;">{{heading}}</h1>
<p style="margin:0 0 24px;font-size:15px;line-height:1.6;color:#475569;">L'autorisation est terminée. Vous pouvez maintenant revenir dans l'application Orbeka.</p>
<p style="margin:0;display:inline-flex;align-items:center;gap:6px;font-size:13px;color:#475569;"><svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true"><path d="M3 3l8 8M11 3l-8 8" stroke="#475569" stroke-width="1.8" stroke-linecap="round"/></svg>Vous pouvez fermer cette fenêtre</p>
</main>
</body>
</html>
)html";

// The stroke repeats the success colour set in callbackPage, because the icon is inserted as it
// stands; change the two together. The same holds for the failure icon.
constexpr std::string_view kCheck =
    R"(<svg width="32" height="32" viewBox="0 0 32 32" aria-hidden="true"><path d="M8 16.5l5.5 5.5L24 11" fill="none" stroke="#10b981" stroke-width="3.2" stroke-linecap="round" stroke-linejoin="round"/></svg>)";
constexpr std::string_view kCross =
    R"(<svg width="32" height="32" viewBox="0 0 32 32" aria-hidden="true"><path d="M10 10l12 12M22 10L10 22" fill="none" stroke="#ef4444" stroke-width="3.2" stroke-linecap="round"/></svg>)";

// Precondition: key is not empty, since an empty key would match for ever, and neither view points
// into text, which is edited in place.
void replaceAll(std::string& text, std::string_view key, std::string_view value) {
    // The search resumes after the inserted value, so a value containing the key is not expanded
    // again. Replacing the 8 characters of the tint key at position 100 with "#ecfdf5" resumes at
    // 107.
    for (std::size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
}

}  // namespace

// The values go into the markup without HTML escaping, so they must stay fixed text chosen here.
std::string callbackPage(bool success) {
    std::string page(kTemplate);
    replaceAll(page, "{{heading}}", success ? "Connexion réussie" : "Échec de la connexion");
    replaceAll(page, "{{caption}}", success ? "Connexion sécurisée" : "Connexion interrompue");
    replaceAll(page, "{{colour}}", success ? "#10b981" : "#ef4444");
    replaceAll(page, "{{tint}}", success ? "#ecfdf5" : "#fef2f2");
    replaceAll(page, "{{icon}}", success ? kCheck : kCross);
    return page;
}

}  // namespace orbeka::auth
