// The job's archives at every destination, with what the history says of each.
#include "backup/recuperacao/Acervo.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "backup/historico/Verificacao.h"
#include "backup/job/SessaoBackup.h"
#include "backup/programa/Passos.h"
#include "backup/run/Execucao.h"
#include "common/Caminhos.h"
#include "common/Texto.h"

namespace velbrak::recuperacao {

namespace {

bool SoDigitos(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// The failures of a run that leave one of its archives short of what its set asked for: the
// archivers' (by the archive's name), and every database entry's for the first set.
bool FalhaDoArquivador(const historico::TFalhaRegistrada& f) {
  return f.Passo == TPasso::Compactar || f.Passo == TPasso::SeteZip;
}

// One file of a destination, grouped under its archive.
struct TVisto {
  std::map<int, TArquivoNoDestino> volumes;  // by number; 0 is the last volume
};

// A copy is whole when every volume is there: those the record names, of the recorded sizes;
// without a record, the last volume and the numbered ones from 1 without a gap.
bool CopiaInteira(const TVisto& v, const std::vector<std::string>& volumes,
                  const std::vector<int64_t>& tamanhos) {
  if (!volumes.empty()) {
    for (size_t k = 0; k < volumes.size(); ++k) {
      const auto vol = VolumeDoArquivo(volumes[k]);
      if (!vol) return false;
      const auto it = v.volumes.find(vol->Numero);
      if (it == v.volumes.end() || it->second.Nome != volumes[k]) return false;
      if (k < tamanhos.size() && tamanhos[k] >= 0 && it->second.Tamanho >= 0 &&
          it->second.Tamanho != tamanhos[k])
        return false;
    }
    return true;
  }
  if (!v.volumes.count(0)) return false;
  int esperado = 1;
  for (const auto& [n, a] : v.volumes)
    if (n != 0 && n != esperado++) return false;
  return true;
}

std::vector<std::string> VolumesVistos(const TVisto& v) {
  std::vector<std::string> r;
  for (const auto& [n, a] : v.volumes)
    if (n != 0) r.push_back(a.Nome);
  if (v.volumes.count(0)) r.push_back(v.volumes.at(0).Nome);
  return r;
}

}  // namespace

std::optional<TVolume> VolumeDoArquivo(const std::string& nome) {
  if (nome.empty() || nome[0] == '.' || nome.find('/') != std::string::npos) return std::nullopt;
  if (nome.find(".parcial") != std::string::npos) return std::nullopt;
  const std::string ext = nutil::MinusculasAscii(nutil::ExtrairExtensao(nome));
  const std::string tronco = nome.substr(0, nome.size() - ext.size());
  if (tronco.empty()) return std::nullopt;
  if (ext == ".zip" || ext == ".7z") return TVolume{nome, 0};
  if (ext.size() >= 4 && ext[1] == 'z' && SoDigitos(ext.substr(2))) {
    const int n = std::stoi(ext.substr(2));
    if (n <= 0) return std::nullopt;
    // A volume keeps the letter case of its archive's extension.
    const bool maiuscula = nome[nome.size() - ext.size() + 1] == 'Z';
    return TVolume{tronco + (maiuscula ? ".ZIP" : ".zip"), n};
  }
  return std::nullopt;
}

int ConjuntoDoNome(const std::string& nomeArquivo, const std::string& memoBackup) {
  std::vector<std::string> prefixos;
  for (const auto& l : DividirLinhas(memoBackup))
    if (!l.empty() && l[0] == '_') prefixos.push_back(l.substr(0, l.find(';')));
  std::string tronco = nomeArquivo.substr(0, nomeArquivo.size() - nutil::ExtrairExtensao(nomeArquivo).size());
  // "NAME-2": the name an archive took where its own was held by a file it may not replace.
  if (const size_t traco = tronco.find_last_of('-');
      traco != std::string::npos && SoDigitos(tronco.substr(traco + 1)))
    tronco.erase(traco);
  int melhor = -1;
  size_t maior = 0;
  for (size_t k = 0; k < prefixos.size(); ++k)
    if (prefixos[k].size() > maior && nutil::TerminaCom(tronco, prefixos[k])) {
      melhor = static_cast<int>(k);
      maior = prefixos[k].size();
    }
  return melhor >= 0 ? melhor : static_cast<int>(prefixos.size());
}

std::string TArquivoDoTrabalho::Estado() const {
  if (!Registro) return "sem registro";
  return Registro->Completo ? "completo" : "com falhas";
}

std::string TArquivoDoTrabalho::Teste() const {
  if (!Registro || !GuardaBases() || Registro->Bases.empty()) return {};
  if (Registro->Testes.empty()) return "não testado";
  bool todos = true;
  for (const auto& t : Registro->Testes) {
    if (t.Feito && !t.Ok) return "teste falhou";
    todos = todos && t.Feito && t.Ok;
  }
  return todos ? "testado" : "não testado";
}

TAcervo::TAcervo(TSessaoBackup& sessao) : sessao_(sessao) {}

TAcervo::~TAcervo() = default;

TListaDestinos& TAcervo::Destinos() {
  if (!execucao_) {
    execucao_ = std::make_unique<TExecucao>(sessao_, PassosDoPrograma());
    // The destination lines as a run reads them; the job itself is left as it was.
    const std::string linhas = sessao_.Job.PastasDestino;
    const bool mudou = sessao_.Alterado;
    execucao_->AjustarDestinos();
    const auto ajustadas = DividirLinhas(sessao_.Job.PastasDestino);
    pastaTrabalho_ = ajustadas.empty() ? std::string() : ajustadas[0];
    execucao_->Contexto().DirDestino = pastaTrabalho_;
    execucao_->Destinos();
    sessao_.Job.PastasDestino = linhas;
    sessao_.Alterado = mudou;
  }
  return execucao_->Destinos();
}

const TArquivoDoTrabalho* TAcervo::Achar(const std::string& nome) const {
  for (const auto& a : arquivos_) {
    if (a.Nome == nome) return &a;
    if (std::find(a.Volumes.begin(), a.Volumes.end(), nome) != a.Volumes.end()) return &a;
  }
  return nullptr;
}

namespace {

// What the history says of an archive, and its volumes as the run wrote them.
struct TRegistrado {
  TDoRegistro Registro;
  std::vector<std::string> Volumes;
};
using TVistos = std::map<std::string, std::map<size_t, TVisto>>;  // archive -> destination -> files

// What each destination that keeps files holds, by archive; one that cannot say is a line of
// inacessiveis.
TVistos VerDestinos(TListaDestinos& destinos, nutil::TInteracao& interacao,
                    std::vector<TLugarInacessivel>& inacessiveis) {
  TVistos vistos;
  for (size_t d = 0; d < destinos.size(); ++d) {
    TDestino& destino = *destinos[d];
    if (!destino.Guarda()) continue;
    interacao.Status("Listando " + destino.Lugar());
    std::vector<TArquivoNoDestino> lista;
    try {
      lista = destino.Listar();
    } catch (const std::exception& e) {
      inacessiveis.push_back({destino.Lugar(), e.what()});
      continue;
    }
    for (auto& a : lista) {
      const auto vol = a.Regular ? VolumeDoArquivo(a.Nome) : std::nullopt;
      if (!vol) continue;
      // A file of this machine tells its time in nanoseconds, a server in seconds.
      if (destino.NaMaquina() && a.Modificado > 0) a.Modificado /= 1000000000;
      vistos[vol->Arquivo][d].volumes[vol->Numero] = a;
    }
  }
  return vistos;
}

// The archives one run wrote, as its record says: their volumes in reading order, whether each
// is complete, and for the first set the databases it holds and their test restores.
void RegistrarExecucao(const historico::TRegistro& r, const std::string& memoBackup,
                       std::map<std::string, TRegistrado>& registros) {
  std::map<std::string, std::vector<const historico::TArquivo*>> porArquivo;
  for (const auto& a : r.Arquivos)
    if (const auto vol = VolumeDoArquivo(a.Nome)) porArquivo[vol->Arquivo].push_back(&a);
  for (auto& [nome, arquivos] : porArquivo) {
    std::stable_sort(arquivos.begin(), arquivos.end(), [](const auto* x, const auto* y) {
      const int nx = VolumeDoArquivo(x->Nome)->Numero, ny = VolumeDoArquivo(y->Nome)->Numero;
      return (nx == 0 ? INT32_MAX : nx) < (ny == 0 ? INT32_MAX : ny);
    });
    TRegistrado novo;
    TDoRegistro& reg = novo.Registro;
    reg.Resultado = r.Resultado;
    reg.Inicio = r.Inicio;
    reg.Fim = r.Fim;
    for (const auto* a : arquivos) {
      novo.Volumes.push_back(a->Nome);
      reg.TamanhosVolumes.push_back(a->Tamanho);
    }
    bool completo = r.Resultado != historico::TResultado::Parada;
    for (const auto& f : r.Falhas) {
      const auto vol = VolumeDoArquivo(nutil::ExtrairNome(f.Item));
      if (FalhaDoArquivador(f) && vol && vol->Arquivo == nome) completo = false;
    }
    if (ConjuntoDoNome(nome, memoBackup) == 0) {
      for (const auto& e : r.Entradas) {
        if (e.Ok) reg.Bases.push_back(e.Base);
        else completo = false;
      }
      reg.Testes = r.TestesRestauro;
    }
    reg.Completo = completo;
    registros[nome] = std::move(novo);
  }
}

// The archive as its destinations hold it: the whole copies, this machine's folders first, then
// the others, each group in the order of the job.
TArquivoDoTrabalho Arquivo(const std::string& nome, const std::map<size_t, TVisto>& porDestino,
                           const TListaDestinos& destinos, const TRegistrado* registrado, int conjunto) {
  TArquivoDoTrabalho a;
  a.Nome = nome;
  a.Conjunto = conjunto;
  const std::vector<std::string> volumes = registrado ? registrado->Volumes : std::vector<std::string>{};
  if (registrado) {
    a.Registro = registrado->Registro;
    a.Volumes = volumes;
    a.Quando = registrado->Registro.Fim;
  }
  int64_t maisNova = -1;
  for (int passo = 0; passo < 2; ++passo)
    for (const auto& [d, visto] : porDestino) {
      if (destinos[d]->NaMaquina() != (passo == 0)) continue;
      if (!CopiaInteira(visto, volumes, a.Registro ? a.Registro->TamanhosVolumes : std::vector<int64_t>{}))
        continue;
      TCopia c{d, destinos[d]->Lugar(), destinos[d]->NaMaquina(), 0};
      for (const auto& [n, v] : visto.volumes) {
        if (registrado && std::find(volumes.begin(), volumes.end(), v.Nome) == volumes.end()) continue;
        c.Tamanho = v.Tamanho < 0 || c.Tamanho < 0 ? -1 : c.Tamanho + v.Tamanho;
        maisNova = std::max(maisNova, v.Modificado);
      }
      if (a.Volumes.empty()) a.Volumes = VolumesVistos(visto);
      if (a.Tamanho < 0) a.Tamanho = c.Tamanho;
      a.Copias.push_back(std::move(c));
    }
  if (a.Quando < 0) a.Quando = maisNova;
  return a;
}

}  // namespace

void TAcervo::Ler() {
  arquivos_.clear();
  inacessiveis_.clear();
  TListaDestinos& destinos = Destinos();
  const TVistos vistos = VerDestinos(destinos, sessao_.Interacao(), inacessiveis_);

  // The history, oldest run first: a later run that wrote the same name is the one that counts.
  std::map<std::string, TRegistrado> registros;
  if (!sessao_.CaminhoJob.empty()) {
    try {
      for (const auto& r :
           historico::UltimosRegistros(historico::CaminhoHistorico(sessao_.CaminhoJob), SIZE_MAX))
        RegistrarExecucao(r, sessao_.Job.PastasOrigem, registros);
    } catch (const std::exception& e) {
      inacessiveis_.push_back({"histórico", e.what()});
    }
  }

  for (const auto& [nome, porDestino] : vistos) {
    const auto reg = registros.find(nome);
    TArquivoDoTrabalho a =
        Arquivo(nome, porDestino, destinos, reg == registros.end() ? nullptr : &reg->second,
                ConjuntoDoNome(nome, sessao_.Job.PastasOrigem));
    if (!a.Copias.empty()) arquivos_.push_back(std::move(a));
  }
  std::stable_sort(arquivos_.begin(), arquivos_.end(), [](const auto& x, const auto& y) {
    return x.Quando != y.Quando ? x.Quando > y.Quando : x.Nome > y.Nome;
  });
}

std::string TextoAcervo(const TAcervo& acervo) {
  std::string t;
  if (acervo.Arquivos().empty()) t += "Nenhum arquivo do trabalho nos destinos.\n";
  for (const auto& a : acervo.Arquivos()) {
    t += a.Nome + "  " + (a.Quando >= 0 ? historico::TextoLocal(a.Quando) : std::string("(sem data)")) +
         "  " + (a.Tamanho >= 0 ? historico::TextoTamanho(a.Tamanho) : std::string("? B"));
    if (a.Volumes.size() > 1) t += " em " + std::to_string(a.Volumes.size()) + " volumes";
    t += "  " + a.Estado();
    if (const std::string teste = a.Teste(); !teste.empty()) t += ", " + teste;
    t += "\n";
    if (a.Registro && !a.Registro->Bases.empty()) {
      t += "    bases:";
      for (size_t k = 0; k < a.Registro->Bases.size(); ++k) t += (k ? ", " : " ") + a.Registro->Bases[k];
      t += "\n";
    } else if (a.Conjunto > 0) {
      t += "    conjunto " + std::to_string(a.Conjunto + 1) + " (só pastas de origem)\n";
    }
    t += "    em:";
    for (size_t k = 0; k < a.Copias.size(); ++k) t += (k ? ", " : " ") + a.Copias[k].Lugar;
    t += "\n";
  }
  for (const auto& i : acervo.Inacessiveis()) t += "Inacessível: " + i.Lugar + ": " + i.Motivo + "\n";
  return t;
}

std::string JsonAcervo(const TAcervo& acervo) {
  nlohmann::ordered_json lista = nlohmann::ordered_json::array();
  for (const auto& a : acervo.Arquivos()) {
    nlohmann::ordered_json o;
    o["tipo"] = "arquivo";
    o["nome"] = a.Nome;
    o["hora"] = a.Quando >= 0 ? nlohmann::ordered_json(historico::TextoUtc(a.Quando)) : nullptr;
    o["tamanho"] = a.Tamanho;
    o["volumes"] = a.Volumes;
    nlohmann::ordered_json lugares = nlohmann::ordered_json::array();
    for (const auto& c : a.Copias) lugares.push_back(c.Lugar);
    o["lugares"] = lugares;
    o["conjunto"] = a.Conjunto;
    o["estado"] = a.Estado();
    o["registro"] = a.Registro.has_value();
    if (a.Registro) {
      o["resultado"] = historico::NomeResultado(a.Registro->Resultado);
      o["completo"] = a.Registro->Completo;
      o["bases"] = a.Registro->Bases;
      const std::string teste = a.Teste();
      o["teste"] = teste.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(teste);
    }
    lista.push_back(std::move(o));
  }
  for (const auto& i : acervo.Inacessiveis())
    lista.push_back({{"tipo", "inacessivel"}, {"lugar", i.Lugar}, {"motivo", i.Motivo}});
  // Invalid UTF-8 from a server's listing is replaced, never a reason to fail.
  return lista.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace velbrak::recuperacao
