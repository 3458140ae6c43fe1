// Copying a file out in pieces, and the rename that never replaces.
#include "common/platform/SemCopia.h"
#include "common/platform/plataforma.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

namespace plataforma {
namespace {

[[noreturn]] void Falhar(int e, const std::string& caminho) { LancarErroSistema(e, caminho); }

// A descriptor closed on every way out of the function that opened it.
struct TDescritor : private plataforma::TSemCopia {
  int fd = -1;
  explicit TDescritor(int f) : fd(f) {}
  ~TDescritor() {
    if (fd >= 0) ::close(fd);
  }
  int Soltar() {  // the caller closes it from now on
    const int f = fd;
    fd = -1;
    return f;
  }
};

// Copies [de, de + n) of in to the same offsets minus base of out, inside the kernel where it
// can, by read and write otherwise.
void CopiarFaixa(int in, int out, int64_t de, int64_t n, int64_t base, const std::string& origem,
                 const std::string& destino) {
  bool usarRange = true;
  std::vector<char> buf;
  while (n > 0) {
    if (usarRange) {
      loff_t oi = de;
      loff_t oo = de - base;
      ssize_t c = ::copy_file_range(in, &oi, out, &oo, static_cast<size_t>(n), 0);
      if (c < 0) {
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
          usarRange = false;
          continue;
        }
        Falhar(errno, destino);
      }
      if (c == 0) return;  // the source shrank under us
      de += c;
      n -= c;
      continue;
    }
    if (buf.empty()) buf.resize(1 << 20);
    size_t pedir = n < static_cast<int64_t>(buf.size()) ? static_cast<size_t>(n) : buf.size();
    ssize_t r = ::pread(in, buf.data(), pedir, de);
    if (r < 0) {
      if (errno == EINTR) continue;
      Falhar(errno, origem);
    }
    if (r == 0) return;
    const char* p = buf.data();
    size_t resta = static_cast<size_t>(r);
    int64_t alvo = de - base;
    while (resta > 0) {
      ssize_t w = ::pwrite(out, p, resta, alvo);
      if (w < 0) {
        if (errno == EINTR) continue;
        Falhar(errno, destino);
      }
      p += w;
      resta -= static_cast<size_t>(w);
      alvo += w;
    }
    de += r;
    n -= r;
  }
}

}  // namespace

TArquivoLeitura::~TArquivoLeitura() {
  if (fd_ >= 0) ::close(fd_);
}

bool TArquivoLeitura::Abrir(const std::string& caminho) {
  if (fd_ >= 0) ::close(fd_);
  posicao_ = 0;
  caminho_ = caminho;
  fd_ = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd_);
    fd_ = -1;
    errno = e;
    return false;
  }
  return true;
}

int64_t TArquivoLeitura::Tamanho() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t TArquivoLeitura::CopiarProximos(const std::string& destino, int64_t n) {
  if (fd_ < 0) Falhar(EBADF, caminho_);
  int64_t tamanho = Tamanho();
  if (tamanho < 0) Falhar(errno, caminho_);
  int64_t resta = tamanho > posicao_ ? tamanho - posicao_ : 0;
  int64_t total = n < resta ? (n > 0 ? n : 0) : resta;

  TDescritor saida{::open(destino.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  const int out = saida.fd;
  if (out < 0) Falhar(errno, destino);
  ::fchmod(out, 0600);  // a piece replaced from an earlier run keeps no wider mode
  {
    const int64_t inicio = posicao_;
    const int64_t fim = inicio + total;
    // Only the data regions are copied; the holes between them are left as holes.
    int64_t at = inicio;
    while (at < fim) {
      off_t dados = ::lseek(fd_, at, SEEK_DATA);
      if (dados < 0) {
        if (errno == ENXIO) break;  // nothing but a hole up to the end of the file
        // No hole support: copy everything as data.
        CopiarFaixa(fd_, out, at, fim - at, inicio, caminho_, destino);
        break;
      }
      if (dados >= fim) break;
      off_t buraco = ::lseek(fd_, dados, SEEK_HOLE);
      if (buraco < 0 || buraco > fim) buraco = fim;
      CopiarFaixa(fd_, out, dados, buraco - dados, inicio, caminho_, destino);
      at = buraco;
    }
    if (::ftruncate(out, total) != 0) Falhar(errno, destino);
    if (::close(saida.Soltar()) != 0) Falhar(errno, destino);
    posicao_ = fim;
  }
  return total;
}

size_t TArquivoLeitura::LerEm(int64_t posicao, char* destino, size_t n) const {
  if (fd_ < 0) Falhar(EBADF, caminho_);
  size_t lido = 0;
  while (lido < n) {
    const ssize_t r =
        ::pread(fd_, destino + lido, n - lido, static_cast<off_t>(posicao) + static_cast<off_t>(lido));
    if (r < 0) {
      if (errno == EINTR) continue;
      Falhar(errno, caminho_);
    }
    if (r == 0) break;
    lido += static_cast<size_t>(r);
  }
  return lido;
}

bool RenomearSemSubstituir(const std::string& origem, const std::string& destino) {
  if (::renameat2(AT_FDCWD, origem.c_str(), AT_FDCWD, destino.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without RENAME_NOREPLACE: check, then rename (a small window remains).
  struct stat st {};
  if (::lstat(destino.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(origem.c_str(), destino.c_str()) == 0;
}

}  // namespace plataforma
