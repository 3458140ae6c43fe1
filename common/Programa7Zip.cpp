// Where 7-Zip is and what its progress lines say.
#include "common/Programa7Zip.h"

#include <algorithm>
#include <vector>

#include "common/Caminhos.h"
#include "common/OperacoesArquivo.h"
#include "common/platform/plataforma.h"

namespace nutil {

namespace {

const char* const kNomes7Zip[] = {"7z", "7zz", "7za"};

bool Executavel(const std::string& caminho) {
  // With a delimiter in the name the lookup only tests that the file is an executable file.
  return !plataforma::LocalizarPrograma(caminho, false).empty();
}

std::vector<std::string> PastasPath() {
  std::string path = plataforma::VariavelDefinida("PATH") ? plataforma::VariavelAmbiente("PATH")
                                                          : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> pastas;
  if (path.empty()) return pastas;
  size_t i = 0;
  for (;;) {
    size_t f = path.find(':', i);
    std::string p = path.substr(i, f == std::string::npos ? std::string::npos : f - i);
    pastas.push_back(p.empty() ? "." : p);
    if (f == std::string::npos) break;
    i = f + 1;
  }
  return pastas;
}

bool SoBrancos(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

std::string Localizar7Zip() {
  std::string programFiles = DiretorioProgramFiles();
  if (!programFiles.empty()) {
    for (const char* nome : kNomes7Zip) {
      std::string c = IncluirDelimitador(programFiles) + "7-Zip/" + nome;
      if (Executavel(c)) return c;
    }
  }
  const std::vector<std::string> pastas = PastasPath();
  for (const char* nome : kNomes7Zip) {
    for (const auto& pasta : pastas) {
      std::string c = IncluirDelimitador(pasta) + nome;
      if (!Executavel(c)) continue;
      const auto absoluto = plataforma::CaminhoAbsoluto(c);
      return absoluto ? plataforma::CaminhoNormalizado(*absoluto) : c;
    }
  }
  return {};
}

bool LinhaProgresso7Zip(const std::string& linha) {
  if (linha.empty()) return false;  // a real empty line of 7-Zip's output
  if (SoBrancos(linha)) return true;
  size_t i = linha.find_first_not_of(' ');
  size_t d = i;
  while (d < linha.size() && linha[d] >= '0' && linha[d] <= '9') ++d;
  if (d == i || d >= linha.size()) return false;
  if (linha[d] == '%') return true;
  return linha.compare(d, 6, "M Scan") == 0;
}

int Porcentagem7Zip(const std::string& linha) {
  size_t i = linha.find_first_not_of(' ');
  if (i == std::string::npos) return -1;
  size_t d = i;
  while (d < linha.size() && d - i < 3 && linha[d] >= '0' && linha[d] <= '9') ++d;
  if (d == i || d >= linha.size() || linha[d] != '%') return -1;
  const int pct = std::stoi(linha.substr(i, d - i));
  return pct <= 100 ? pct : -1;
}

}  // namespace nutil
