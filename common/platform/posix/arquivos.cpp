// Files and folders.
#include "common/platform/plataforma.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

namespace plataforma {
namespace {

// The folder part of a path, taken at the last slash: "a/b.txt" gives "a", "/b.txt" gives "/" and
// a bare "b.txt" gives ".", so the result can be opened in each case.
std::string PastaDe(const std::string& caminho) {
  auto p = caminho.find_last_of('/');
  if (p == std::string::npos) return ".";
  if (p == 0) return "/";
  return caminho.substr(0, p);
}

// A write may take only part of the bytes, so the pointer and the count move on by what was
// accepted until nothing is left. On false, errno still holds the reason and part of the data may
// already be written.
bool EscreverTudo(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// A temporary file beside destino, opened for writing; "" when it cannot be made.
std::string CriarTemporarioAoLado(const std::string& destino, int& fd) {
  // The temporary file has to sit in the destination's folder: rename is atomic only within one
  // filesystem. The caller owns both the descriptor and the file, and has to remove the file on
  // failure.
  std::string modelo = destino + ".tmpXXXXXX";
  // mkostemp writes the chosen name over the six X's, so it needs a writable buffer with its own
  // terminator.
  std::vector<char> buf(modelo.begin(), modelo.end());
  buf.push_back(0);
  fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) return {};
  return std::string(buf.data());
}

// A rename is an entry in the folder, so syncing the file alone doesn't make it last through a
// crash. Failure here is ignored, because the new file is already in place.
void SincronizarPasta(const std::string& caminho) {
  int d = ::open(PastaDe(caminho).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
}

// The mode a plain open with 0666 would give; a umask of 022 yields 0644. It is needed because
// mkostemp creates its files as 0600. The mask can only be read by setting it, hence the second
// call to put it back.
mode_t ModoPadrao() {
  mode_t u = umask(0);
  umask(u);
  return 0666 & ~u;
}

}  // namespace

bool ArquivoExiste(const std::string& caminho) {
  struct stat st {};
  return !caminho.empty() && ::stat(caminho.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PastaExiste(const std::string& caminho) {
  struct stat st {};
  return !caminho.empty() && ::stat(caminho.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CaminhoExiste(const std::string& caminho) {
  struct stat st {};
  return !caminho.empty() && ::stat(caminho.c_str(), &st) == 0;
}

// Links are followed. The result is -1 for anything that is not a regular file, so an empty file
// (0) can be told from a missing one or a folder.
int64_t TamanhoDe(const std::string& caminho) {
  struct stat st {};
  if (caminho.empty() || ::stat(caminho.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool SomenteLeitura(const std::string& caminho) {
  return CaminhoExiste(caminho) && ::access(caminho.c_str(), W_OK) != 0;
}

// Packs local time into the DOS layout: year since 1980, month, day, hour, minute, then seconds
// halved to fit five bits. 2024-03-15 13:45:30 becomes 44, 3, 15, 13, 45, 15, that is 0x586F6DAF;
// second 31 packs the same.
uint32_t EmpacotarDataHoraDos(int64_t segundosUnix) {
  time_t t = static_cast<time_t>(segundosUnix);
  tm lt{};
  localtime_r(&t, &lt);
  int ano = lt.tm_year + 1900;
  if (ano < 1980) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00, the earliest DOS date
  // Seven bits hold the year, so 1980 + 127 is the last one. Only the year is clamped; month, day
  // and time stay as they were.
  if (ano > 2107) ano = 2107;
  return (static_cast<uint32_t>(ano - 1980) << 25) | (static_cast<uint32_t>(lt.tm_mon + 1) << 21) |
         (static_cast<uint32_t>(lt.tm_mday) << 16) | (static_cast<uint32_t>(lt.tm_hour) << 11) |
         (static_cast<uint32_t>(lt.tm_min) << 5) | static_cast<uint32_t>(lt.tm_sec / 2);
}

std::optional<uint32_t> DataHoraDos(const std::string& caminho) {
  struct stat st {};
  if (::stat(caminho.c_str(), &st) != 0) return std::nullopt;
  return EmpacotarDataHoraDos(st.st_mtime);
}

namespace {

// The origin of a copy opened, a regular file (its state in st); -1 with errno otherwise, or
// EEXIST when the target must not exist and does.
int AbrirOrigemDaCopia(const std::string& origem, const std::string& destino, bool falharSeExistir,
                       struct stat& st) {
  int in = ::open(origem.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(in);
    errno = e;
    return -1;
  }
  if (falharSeExistir && CaminhoExiste(destino)) {
    ::close(in);
    errno = EEXIST;
    return -1;
  }
  return in;
}

// What is left of in copied into out by read and write; avancar hears each block and answers
// whether to go on. False with errno on a failure or a stop.
bool CopiarLendo(int in, int out, const std::function<bool(int64_t)>& avancar) {
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (!EscreverTudo(out, buf.data(), static_cast<size_t>(n)) || !avancar(n)) return false;
  }
}

// The tamanho bytes of in copied into out: copy_file_range keeps sparse regions and copies
// inside the kernel, in pieces so that the progress moves on a large file and an order to stop
// is heard soon; read and write where the file systems do not allow it. As CopiarLendo.
bool CopiarConteudo(int in, int out, off_t tamanho, const std::function<bool(int64_t)>& avancar) {
  constexpr off_t kPedaco = off_t{8} << 20;
  off_t restante = tamanho;
  while (restante > 0) {
    ssize_t n =
        ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(std::min(restante, kPedaco)), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)
        return CopiarLendo(in, out, avancar);
      return false;
    }
    if (n == 0) return true;
    restante -= n;
    if (!avancar(n)) return false;
  }
  return true;
}

// A whole copy takes the origin's times and reaches the disk; false with errno when it does not.
bool SelarCopia(int out, const struct stat& st) {
  timespec tempos[2] = {st.st_atim, st.st_mtim};
  ::futimens(out, tempos);
  return ::fsync(out) == 0;
}

}  // namespace

bool CopiarArquivoSistema(const std::string& origem, const std::string& destino, bool falharSeExistir,
                          const std::function<void(int64_t, int64_t)>& andamento) {
  struct stat st {};
  int in = AbrirOrigemDaCopia(origem, destino, falharSeExistir, st);
  if (in < 0) return false;
  int out = -1;
  std::string temp = CriarTemporarioAoLado(destino, out);
  if (temp.empty()) {
    int e = errno;
    ::close(in);
    errno = e;
    return false;
  }
  int64_t copiado = 0;
  // Between blocks the copy also hears the order to end the program's work: it stops there,
  // and the temporary file goes as for any failed copy.
  auto avancar = [&](int64_t n) {
    copiado += n;
    if (andamento) andamento(copiado, st.st_size);
    if (!EncerramentoPedido()) return true;
    errno = ECANCELED;
    return false;
  };
  bool ok = CopiarConteudo(in, out, st.st_size, avancar);
  int e = errno;
  ::fchmod(out, st.st_mode & 07777);  // a copy that cannot keep the mode still counts
  if (ok && !SelarCopia(out, st)) {
    ok = false;
    e = errno;
  }
  if (::close(out) != 0 && ok) {
    ok = false;
    e = errno;
  }
  ::close(in);
  if (ok && !(falharSeExistir ? RenomearSemSubstituir(temp, destino)
                              : ::rename(temp.c_str(), destino.c_str()) == 0)) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    errno = e;
    return false;
  }
  SincronizarPasta(destino);
  return true;
}

// An existing destination file is replaced. Between filesystems rename fails with EXDEV, and no
// copy is attempted here.
bool MoverArquivo(const std::string& origem, const std::string& destino) {
  return ::rename(origem.c_str(), destino.c_str()) == 0;
}

bool ApagarArquivo(const std::string& caminho) { return ::unlink(caminho.c_str()) == 0; }
bool ApagarPasta(const std::string& caminho) { return ::rmdir(caminho.c_str()) == 0; }

bool CriarPasta(const std::string& caminho) { return ::mkdir(caminho.c_str(), 0777) == 0; }

bool CriarPastaSomenteDono(const std::string& caminho) { return ::mkdir(caminho.c_str(), 0700) == 0; }

// Builds the path one part at a time and creates what is missing. "/a//b" tries "/a", skips the
// empty part, then tries "/a/b". Folders made before a failure are left in place.
bool CriarCaminho(const std::string& caminho) {
  if (caminho.empty()) {
    errno = ENOENT;
    return false;
  }
  if (PastaExiste(caminho)) return true;
  std::string atual;
  size_t i = 0;
  if (caminho[0] == '/') {
    atual = "/";
    i = 1;
  }
  while (i <= caminho.size()) {
    size_t p = caminho.find('/', i);
    if (p == std::string::npos) p = caminho.size();
    std::string parte = caminho.substr(i, p - i);
    if (!parte.empty()) {
      if (!atual.empty() && atual.back() != '/') atual += '/';
      atual += parte;
      // EEXIST is accepted because another process may create the folder between the check and
      // mkdir. If a plain file holds the name, the final PastaExiste reports it.
      if (!PastaExiste(atual) && ::mkdir(atual.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    i = p + 1;
  }
  return PastaExiste(caminho);
}

bool DefinirSomenteDono(const std::string& caminho) {
  // A folder also needs the execute bit, without which its owner could not enter it.
  return ::chmod(caminho.c_str(), PastaExiste(caminho) ? 0700 : 0600) == 0;
}

// Calls f for each entry except "." and "..", until f returns false. Stopping early still gives
// true; false means the folder could not be opened.
bool EnumerarPasta(const std::string& pasta, const std::function<bool(const TEntradaPasta&)>& f,
                   bool semDados) {
  DIR* d = ::opendir(pasta.empty() ? "." : pasta.c_str());
  if (!d) return false;
  // Each entry is looked at relative to the open folder: the system resolves one name, not the
  // whole path again for every file.
  const int fd = ::dirfd(d);
  // One object serves all the entries, so f must copy whatever it wants to keep beyond its call.
  TEntradaPasta ent;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    ent.nome.assign(e->d_name);
    ent.pasta = false;
    ent.tamanho = 0;
    ent.modificado = 0;
    // The type from readdir is enough here, which saves a stat per file; size and time stay 0.
    // Links and entries of unknown type still go through fstatat.
    if (semDados && (e->d_type == DT_REG || e->d_type == DT_DIR)) {
      ent.pasta = e->d_type == DT_DIR;
      if (!f(ent)) break;
      continue;
    }
    struct stat st {};
    // Links are followed, as the system's directory search reports their targets.
    if (::fstatat(fd, e->d_name, &st, 0) == 0) {
      ent.pasta = S_ISDIR(st.st_mode);
      ent.tamanho = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
      ent.modificado = st.st_mtime;
    } else if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      ent.modificado = st.st_mtime;  // a dangling link: listed as an empty file
    }
    if (!f(ent)) break;
  }
  ::closedir(d);
  return true;
}

// Writes a temporary file and renames it over caminho, so a reader sees either the old content or
// the new, never a partial one. Failures are reported through LancarErroSistema, and the code
// after the first such call relies on it not returning.
void GravarArquivoAtomico(const std::string& caminho, std::string_view bytes, bool somenteDono) {
  struct stat anterior {};
  bool existia = ::stat(caminho.c_str(), &anterior) == 0;
  int fd = -1;
  std::string temp = CriarTemporarioAoLado(caminho, fd);
  if (temp.empty()) LancarErroSistema(errno, caminho);
  // somenteDono wins even over the mode of an existing file; otherwise the old mode is kept, and a
  // new file gets the umask default.
  mode_t modo = somenteDono ? 0600 : (existia ? (anterior.st_mode & 07777) : ModoPadrao());
  bool ok = ::fchmod(fd, modo) == 0;
  // The replaced file's owner and group, where they differ from this process's: only a
  // privileged process may give a file away, so this is done as far as it is allowed (the
  // group alone, else nothing, as an unprivileged writer could before).
  struct stat novo {};
  if (ok && existia && ::fstat(fd, &novo) == 0 &&
      (novo.st_uid != anterior.st_uid || novo.st_gid != anterior.st_gid)) {
    if (::fchown(fd, anterior.st_uid, anterior.st_gid) != 0)
      (void)::fchown(fd, static_cast<uid_t>(-1), anterior.st_gid);
    // chown clears the set-id bits of a file; the mode is given again.
    ok = ::fchmod(fd, modo) == 0;
  }
  ok = EscreverTudo(fd, bytes.data(), bytes.size()) && ok;
  ok = ok && ::fsync(fd) == 0;
  int e = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ok && ::rename(temp.c_str(), caminho.c_str()) != 0) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    LancarErroSistema(e, caminho);
  }
  SincronizarPasta(caminho);
}

// prefixo may include a folder, and six characters are added to it to make a unique name. The
// caller receives that name and has to delete the file; a failed write removes it here.
std::optional<std::string> CriarArquivoPrivado(const std::string& prefixo, std::string_view bytes) {
  std::string nome = prefixo + "XXXXXX";
  const int fd = ::mkostemp(nome.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return std::nullopt;
  bool ok = EscreverTudo(fd, bytes.data(), bytes.size());
  int e = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    ::unlink(nome.c_str());
    errno = e;
    return std::nullopt;
  }
  return nome;
}

// Reads until end of file instead of asking for the size first, so files that report size 0 but
// have content are read too.
std::string LerArquivoInteiro(const std::string& caminho) {
  int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) LancarErroSistema(errno, caminho);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      LancarErroSistema(e, caminho);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace plataforma
