// The readers that follow a backup file being written.
#include "backup/run/BackupEmEscrita.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "common/platform/plataforma.h"

namespace velbrak {

void TBackupEmEscrita::Avancar(int64_t total) {
  {
    std::lock_guard<std::mutex> l(m_);
    total_ = total;
  }
  cv_.notify_all();
}

void TBackupEmEscrita::Terminar(bool completo) {
  {
    std::lock_guard<std::mutex> l(m_);
    fim_ = true;
    completo_ = completo;
  }
  cv_.notify_all();
}

void TBackupEmEscrita::Despertar() {
  { std::lock_guard<std::mutex> l(m_); }
  cv_.notify_all();
}

TBackupEmEscrita::TFim TBackupEmEscrita::Seguir(const std::string& caminho,
                                                const std::function<bool(const char*, size_t)>& entregar,
                                                const std::atomic<bool>& parar) {
  plataforma::TArquivoLeitura arquivo;
  if (!arquivo.Abrir(caminho)) return TFim::Incompleto;
  // Blocks of the size the copy writes: a reader that keeps up reads each as it lands.
  std::vector<char> buf(1u << 20);
  int64_t lido = 0;
  for (;;) {
    int64_t ate = 0;
    bool fim = false, completo = false;
    {
      std::unique_lock<std::mutex> l(m_);
      cv_.wait(l, [&] { return total_ > lido || fim_ || parar.load(); });
      ate = total_;
      fim = fim_;
      completo = completo_;
    }
    if (parar) return TFim::Interrompido;
    if (fim && !completo) return TFim::Incompleto;
    if (ate <= lido) return TFim::Completo;  // the end, every byte handed over
    while (lido < ate) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(ate - lido, static_cast<int64_t>(buf.size())));
      size_t r = 0;
      try {
        r = arquivo.LerEm(lido, buf.data(), n);
      } catch (const std::exception&) {
        return TFim::Incompleto;
      }
      if (r == 0) return TFim::Incompleto;  // the file is shorter than the copy wrote
      if (parar || !entregar(buf.data(), r)) return TFim::Interrompido;
      lido += static_cast<int64_t>(r);
    }
  }
}

}  // namespace velbrak
