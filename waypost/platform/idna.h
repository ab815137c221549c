// Host names as browsers put them on the wire and ask the resolver for them:
// a name with characters beyond ASCII becomes its IDNA form (UTS 46,
// nontransitional, as Chromium and Firefox convert it; through libidn2). An
// ASCII name is handed back as it is, so nothing changes for the names
// scripts and settings nearly always hold.
//   "Bücher.ch"            -> "xn--bcher-kva.ch"
//   "BÜCHER.de"            -> "xn--bcher-kva.de" (mapped, as UTS 46 maps case)
//   "faß.de"               -> "xn--fa-hia.de" (nontransitional: "ß" stays)
//   "пример.рф"            -> "xn--e1afmkfd.xn--p1ai"
//   "foo\u200B.com"        -> "foo.com" (UTS 46 ignores a zero-width space)
//   "www.Example.com"      -> "www.Example.com" (ASCII: as it is)
//   "a\u200Cb.example"     -> nullopt (a zero-width joiner outside its context)
//   text that is not UTF-8 -> nullopt
#ifndef WAYPOST_PLATFORM_IDNA_H_
#define WAYPOST_PLATFORM_IDNA_H_

#include <optional>
#include <string>
#include <string_view>

namespace waypost {

[[nodiscard]] std::optional<std::string> HostToAscii(std::string_view host);

// Whether `text` holds a byte beyond ASCII.
[[nodiscard]] bool HasNonAscii(std::string_view text);

}  // namespace waypost

#endif  // WAYPOST_PLATFORM_IDNA_H_
