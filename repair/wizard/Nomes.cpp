// The names the wizard gives the files of a recovery and of a rebuild, and the kinds of input
// that the database field can name.
#include "common/Caminhos.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"
#include "repair/wizard/Assistente.h"

namespace tornafix {

using nutil::ExtrairExtensao;
using nutil::IguaisSemCaixa;
using nutil::TrocarExtensao;

bool TemExtensao(const std::string& D, const char* e) { return IguaisSemCaixa(ExtrairExtensao(D), e); }

// ---- the recovery ------------------------------------------------------------------------------
bool EhArquivoBackup(const std::string& D) {
  const std::string e = ExtrairExtensao(D);
  return IguaisSemCaixa(e, ".gbk") || IguaisSemCaixa(e, ".fbk");
}

std::string NomeBackupRecuperacao(const std::string& D) {
  return TrocarExtensao(D, TemExtensao(D, ".fdb") ? ".fbk" : ".gbk");
}

std::string NomeBancoNovo(const std::string& D) {
  return TrocarExtensao(D, TemExtensao(D, ".fdb") ? "NOVO.fdb" : "NOVO.gdb");
}

std::string NomeBancoSemIndices(const std::string& novo, const std::string& D) {
  return TrocarExtensao(
      novo, TemExtensao(D, ".fdb") ? "SemIndices_nao_utilizar.fdb" : "SemIndices_nao_utilizar.gdb");
}

// ---- the rebuild: input kinds and names -----------------------------------------------------
std::string PrefixoServidor(const std::string& D) {
  const size_t p = D.find(':');
  return p == std::string::npos ? D : D.substr(0, p);
}

TTipoEntrada TipoEntrada(const std::string& D) {
  if (plataforma::ArquivoExiste(D)) return TTipoEntrada::Local;
  // An absolute path here is a local file that is not there, as a drive-letter path is.
  if (!D.empty() && D[0] == plataforma::Delimitador) return TTipoEntrada::Ausente;
  return PrefixoServidor(D).size() >= 2 ? TTipoEntrada::Remoto : TTipoEntrada::Ausente;
}

std::string UltimoElementoRemoto(const std::string& D) {
  const std::string p = PrefixoServidor(D);
  std::string t = D;
  if (p.find('/') != std::string::npos && t.size() > p.size()) t = t.substr(p.size() + 1);
  size_t k = t.find('/') != std::string::npos ? t.find_last_of('/') : t.find_last_of("\\:");
  return k == std::string::npos ? t : t.substr(k + 1);
}

std::string NomeBackupReconstrucao(const std::string& D) {
  return TrocarExtensao(D, TemExtensao(D, ".gdb") ? ".gbk" : ".fbk");
}

std::string NomeBancoVelho(const std::string& D) {
  return TrocarExtensao(D, TemExtensao(D, ".fdb") ? "VELHO.fdb" : "VELHO.gdb");
}

std::string NomeBancoDoBackup(const std::string& D) {
  return TrocarExtensao(D, TemExtensao(D, ".gbk") ? ".gdb" : ".fdb");
}

std::string NomeBackupRemoto(const std::string& D, const std::string& dirPrograma) {
  return NomeBackupReconstrucao(nutil::IncluirDelimitador(dirPrograma) + UltimoElementoRemoto(D));
}

std::string NomeBancoRemoto(const std::string& backup) {
  return TrocarExtensao(backup, TemExtensao(backup, ".fbk") ? ".fdb" : ".gdb");
}

}  // namespace tornafix
