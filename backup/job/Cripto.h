// The stored form of the passwords in job files. Plain text is a byte string (the password in
// Windows-1252); the stored form is Base64 of its Triple-DES CFB-8 cipher text, keyed by the
// SHA-1 digest of the build's passphrase. Every call derives the key afresh and wipes it.
#pragma once

#include <string>
#include <string_view>

namespace velbrak {

// plain bytes -> stored form (ASCII). The empty text gives the empty text.
std::string Criptografar(std::string_view plano);
// stored form -> plain bytes. Never fails: a stored form made with another passphrase, or that
// is not valid Base64, gives meaningless bytes.
std::string Descriptografar(std::string_view armazenado);

// Base64 with the RFC 4648 alphabet, "=" padding, no line breaks.
std::string CodificarBase64(std::string_view bytes);
// Decodes groups of four characters; a tail shorter than four is ignored; "=" in the third or
// fourth place of a group marks missing bytes; characters outside the alphabet count as zero.
std::string DecodificarBase64(std::string_view texto);

// Converting the text of a password field to and from its stored form: CR LF becomes
// "{#13#10}", the text goes to Windows-1252, then Criptografar; the reverse on reading.
std::string SenhaParaArmazenar(const std::string& senhaUtf8);
// Whether the password reads back as typed after Windows-1252: a character outside that code
// page would be stored as "?", and the archive would open only with that other text.
bool CabeEmWin1252(std::string_view senhaUtf8);
// The message that refuses such a password, naming the field.
std::string TextoSenhaForaDoWin1252(const std::string& campo);
std::string SenhaDeArmazenada(const std::string& armazenada);

}  // namespace velbrak
