// The classic ISC API of libfbclient behind a few RAII handles.
#include "common/firebird/FbCliente.h"

#include <ibase.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <limits>
#include <regex>

#include "common/CopiasVersao.h"
#include "common/platform/plataforma.h"

namespace nutil {
namespace {

// ---- status vector ----------------------------------------------------------------------

struct TStatus {
  ISC_STATUS_ARRAY v{};
  // Success leaves v[1] at 0, and a warning does not start with a 1, so neither one counts as a
  // failure.
  bool Falhou() const { return v[0] == 1 && v[1] != 0; }
};

// The interpreted text of every line of the status vector, one line each.
std::string TextoStatus(const ISC_STATUS* status) {
  // fb_interpret moves p forward by one message per call and returns 0 once the vector is used up,
  // so p has to be a copy that may change while status stays put. A message longer than linha is
  // cut, not overrun.
  std::string texto;
  const ISC_STATUS* p = status;
  char linha[1024];
  while (fb_interpret(linha, sizeof linha, &p) > 0) {
    if (!texto.empty()) texto += '\n';
    texto += linha;
  }
  return texto;
}

// What a Firebird error means, in Portuguese, for the errors a site meets; "" for the others.
const char* SentidoIsc(ISC_STATUS codigo) {
  // Every path returns a real string, with "" standing for an unlisted code, so SentidoStatus may
  // look at the first character without a null test. Codes that call for the same reaction from
  // the user share one sentence.
  switch (codigo) {
    case isc_io_error:
      return "a base não pôde ser aberta ou lida";
    case isc_network_error:
    case isc_net_connect_err:
    case isc_net_lookup_err:
      return "o servidor Firebird não respondeu";
    case isc_net_read_err:
    case isc_lost_db_connection:
      return "a conexão com o servidor Firebird caiu";
    case isc_login:
      return "usuário ou senha não aceitos pelo Firebird";
    case isc_no_priv:
      return "o usuário não tem permissão para isso";
    case isc_unavailable:
      return "o Firebird não está disponível";
    case isc_shutdown:
      return "a base está fechada (shutdown)";
    case isc_bad_db_format:
      return "o arquivo não é uma base do Firebird";
    case isc_wrong_ods:
      return "a base é de outra versão do Firebird";
    case isc_lock_conflict:
    case isc_deadlock:
      return "conflito com outra transação";
    case isc_dsql_relation_err:
      return "tabela desconhecida";
    case isc_unique_key_violation:
    case isc_no_dup:
      return "registro duplicado";
    case isc_foreign_key:
      return "a chave estrangeira não confere";
    default:
      return "";
  }
}

// The meaning of the most specific error of the status vector that has one.
std::string SentidoStatus(const ISC_STATUS* v) {
  std::string sentido;
  // The vector is a run of tagged arguments: a tag and one value take two slots, while
  // isc_arg_cstring takes three (tag, length, pointer). A wrong step would read a value as a tag.
  // For {gds, A, string, ptr, gds, B, end}, i goes 0, 2, 4, 6 and both A and B are looked up.
  for (size_t i = 0; v[i] != isc_arg_end && i + 1 < ISC_STATUS_LENGTH;) {
    const ISC_STATUS tipo = v[i];
    if (tipo == isc_arg_gds) {
      // A later match replaces an earlier one, because the vector goes from the general error to
      // its details. Codes without a sentence leave the last one found in place.
      if (const char* s = SentidoIsc(v[i + 1]); *s) sentido = s;
      i += 2;
    } else {
      i += tipo == isc_arg_cstring ? 3 : 2;
    }
  }
  return sentido;
}

// Builds the exception from the vector alone. The text becomes, for example, "registro duplicado
// (...)" with the library's lines inside the parentheses. The ISC code kept is the first one in
// the vector, st.v[1], which may differ from the code that supplied the Portuguese sentence.
[[noreturn]] void Lancar(const TStatus& st) {
  std::string texto = TextoStatus(st.v);
  if (texto.empty()) texto = "Erro do Firebird " + std::to_string(st.v[1]);
  // Portuguese first, the client library's own words after.
  if (const std::string sentido = SentidoStatus(st.v); !sentido.empty()) texto = sentido + " (" + texto + ")";
  throw TFbErro(texto, isc_sqlcode(st.v), st.v[1]);
}

// Meant to follow each API call directly: the next call that uses the same TStatus overwrites the
// vector.
void Verificar(const TStatus& st) {
  if (st.Falhou()) Lancar(st);
}

// ---- parameter buffers -------------------------------------------------------------------

void Acrescentar(std::string& dpb, char item, const std::string& valor) {
  // The length of an item is stored in a single byte, so 255 is the most it can express; a longer
  // value would be stored with a wrong length and shift every item after it.
  if (valor.size() > 255) throw TFbErro("Parâmetro de conexão longo demais");
  dpb += item;
  dpb += static_cast<char>(valor.size());
  dpb += valor;
}

// Writes the item, the length 4 and then the value with its lowest byte first, whatever the byte
// order of the machine. 8192 (0x2000) becomes the bytes 00 20 00 00.
void AcrescentarInteiro(std::string& dpb, char item, uint32_t valor) {
  dpb += item;
  dpb += static_cast<char>(4);
  for (int i = 0; i < 4; ++i) dpb += static_cast<char>((valor >> (8 * i)) & 0xFF);
}

// A DPB holds the password: it is wiped before its memory is given back, and it never grows
// past its first allocation (every item is at most 257 bytes; a DPB has a handful).
struct TDpb {
  std::string bytes;
  // The largest block built here is the one from Criar: 3 bytes of header, four texts of up to 257
  // bytes (the charset goes in twice), three integers of 6 and a flag of 2, 1051 bytes in all.
  // Growing past the reserve would free an old buffer with the password still in it.
  TDpb() { bytes.reserve(2048); }
  ~TDpb() {
    // Writing through a volatile pointer keeps the compiler from dropping these stores as useless
    // just before the memory is freed.
    volatile char* p = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
  }
};

// The version byte has to come first; after it the order of the items is free. Empty texts and a
// zero timeout are left out altogether, so the client library's defaults apply to them. Criar
// appends its own items after these.
void MontarDpb(TDpb& dpb, const TParametrosConexao& p) {
  dpb.bytes += static_cast<char>(isc_dpb_version1);
  // The file name (and every other text here) is UTF-8; libfbclient turns it into the
  // locale's encoding, with the LC_CTYPE the process had at its first Firebird call.
  dpb.bytes += static_cast<char>(isc_dpb_utf8_filename);
  // The item carries no value, so its length byte is 0. It must still be written, or the next
  // item's code would be read as the length.
  dpb.bytes += static_cast<char>(0);
  if (!p.usuario.empty()) Acrescentar(dpb.bytes, isc_dpb_user_name, p.usuario);
  if (!p.senha.empty()) Acrescentar(dpb.bytes, isc_dpb_password, p.senha);
  if (!p.charset.empty()) Acrescentar(dpb.bytes, isc_dpb_lc_ctype, p.charset);
  if (p.tempoLimiteSegundos > 0)
    AcrescentarInteiro(dpb.bytes, isc_dpb_connect_timeout, static_cast<uint32_t>(p.tempoLimiteSegundos));
  if (p.semColetaLixo) {
    dpb.bytes += static_cast<char>(isc_dpb_no_garbage_collect);
    dpb.bytes += static_cast<char>(0);
  }
}

// The attach and create calls take the block's length as a short; this check stops a larger size
// from turning negative in the cast.
short TamanhoCurto(const std::string& bytes) {
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<short>::max()))
    throw TFbErro("Bloco de parâmetros longo demais");
  return static_cast<short>(bytes.size());
}

// ---- XSQLDA -------------------------------------------------------------------------------

// An XSQLDA with its own data and indicator buffers.
class TSqlda {
 public:
  explicit TSqlda(size_t n = 1) { Alocar(n); }
  XSQLDA* get() { return reinterpret_cast<XSQLDA*>(mem_.data()); }
  XSQLDA* operator->() { return get(); }
  // Starts over with room for n variables, clamped to 1..32767 because sqln is a short. Everything
  // is zeroed, sqld included, so the statement must be described again afterwards. Pointers taken
  // earlier from Buffer or Indicador no longer hold.
  void Alocar(size_t n) {
    n = std::clamp<size_t>(n, 1, std::numeric_limits<ISC_SHORT>::max());
    size_t bytes = XSQLDA_LENGTH(n);
    // Storage is counted in max_align_t units, rounded up, so that the XSQLDA laid over it is
    // correctly aligned. With 16-byte units, 20 bytes take (20 + 15) / 16 = 2 units.
    mem_.assign((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t), {});
    get()->version = SQLDA_VERSION1;
    get()->sqln = static_cast<ISC_SHORT>(n);
    dados_.assign(n, {});
    ind_.assign(n, 0);
  }
  // Gives every variable a buffer of its own length (its current sqltype and sqllen).
  void Vincular() {
    // Goes by sqld, the number of variables the statement really has, so it must run after a
    // describe that fitted into sqln. The XSQLDA then points into dados_ and ind_, which must not
    // be resized while it is in use.
    for (int i = 0; i < get()->sqld; ++i) {
      XSQLVAR& v = get()->sqlvar[i];
      size_t tam = static_cast<size_t>(std::max<ISC_SHORT>(v.sqllen, 0));
      // In a VARYING, sqllen counts only the text; the two-byte length in front of it needs room
      // of its own.
      if ((v.sqltype & ~1) == SQL_VARYING) tam += sizeof(ISC_SHORT);
      Buffer(i, tam);
      v.sqlind = &ind_[i];
    }
  }
  // A buffer of n bytes for variable i (aligned for any field type).
  char* Buffer(int i, size_t n) {
    // Asks for at least one byte, so sqldata is a usable pointer even for an empty text. Calling
    // it again for the same variable replaces its earlier buffer and contents.
    dados_[i].assign((std::max<size_t>(n, 1) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t), {});
    char* p = reinterpret_cast<char*>(dados_[i].data());
    get()->sqlvar[i].sqldata = p;
    return p;
  }
  ISC_SHORT& Indicador(int i) { return ind_[i]; }

 private:
  std::vector<std::max_align_t> mem_;
  std::vector<std::vector<std::max_align_t>> dados_;
  std::vector<ISC_SHORT> ind_;
};

// ---- handles ---------------------------------------------------------------------------------

struct TBlob {
  isc_blob_handle h = 0;
  ~TBlob() {
    // A successful isc_close_blob sets the handle to 0, so this runs only when an exception or an
    // early return left the blob open. Its status is ignored, since a destructor must not throw.
    if (h) {
      TStatus st;
      isc_cancel_blob(st.v, &h);
    }
  }
};

// Owns a statement handle. DSQL_drop releases the statement and also closes a cursor that is still
// open, which lets Rodar stop fetching before the last row.
struct TComandoSql {
  isc_stmt_handle h = 0;
  ~TComandoSql() {
    if (h) {
      TStatus st;
      isc_dsql_free_statement(st.v, &h, DSQL_drop);
    }
  }
};

// Loads a whole blob into memory. The id is only good within a live transaction, so values must be
// read before the commit. Any error raises TFbErro, unlike the overload further down, which
// returns it as text.
std::string LerBlob(isc_db_handle* db, isc_tr_handle* tr, ISC_QUAD id) {
  TStatus st;
  TBlob b;
  isc_open_blob2(st.v, db, tr, &b.h, &id, 0, nullptr);
  Verificar(st);
  std::string texto;
  char buf[32768];
  for (;;) {
    unsigned short lidos = 0;
    ISC_STATUS r = isc_get_segment(st.v, &b.h, &lidos, sizeof buf, buf);
    // isc_segment is not an error: the segment was longer than buf, and the next call delivers the
    // rest of it. lidos gives the bytes that arrived in either case.
    if (r == 0 || r == isc_segment) {
      texto.append(buf, lidos);
      continue;
    }
    if (r == isc_segstr_eof) break;
    Lancar(st);
  }
  isc_close_blob(st.v, &b.h);
  Verificar(st);
  return texto;
}

// Creates the blob in transaction tr and returns its id, which the caller binds as the parameter's
// value in that same transaction. An empty text makes a blob with no segments.
ISC_QUAD GravarBlob(isc_db_handle* db, isc_tr_handle* tr, const std::string& texto) {
  TStatus st;
  TBlob b;
  ISC_QUAD id{};
  isc_create_blob2(st.v, db, tr, &b.h, &id, 0, nullptr);
  Verificar(st);
  for (size_t pos = 0; pos < texto.size();) {
    // A segment's length travels as an unsigned short, so the text is cut into pieces of 32768
    // bytes. A text of 70000 bytes goes out as 32768, 32768 and 4464.
    size_t n = std::min<size_t>(texto.size() - pos, 32768);
    isc_put_segment(st.v, &b.h, static_cast<unsigned short>(n), texto.data() + pos);
    Verificar(st);
    pos += n;
  }
  // The explicit close is what completes the blob; leaving it to TBlob's destructor would cancel
  // it and discard what was written.
  isc_close_blob(st.v, &b.h);
  Verificar(st);
  return id;
}

// ---- values -----------------------------------------------------------------------------------

tm ParaTm(const TFbData& d) {
  tm t{};
  // tm counts years from 1900 and months from 0: 2024-03-15 becomes 124, 2, 15. FbDataDeTm is the
  // reverse of this.
  t.tm_year = d.ano - 1900;
  t.tm_mon = d.mes - 1;
  t.tm_mday = d.dia;
  t.tm_hour = d.hora;
  t.tm_min = d.minuto;
  t.tm_sec = d.segundo;
  return t;
}

// A tm has no place for fractions, so milliseconds are added to the encoded time separately.
// ISC_TIME counts ten-thousandths of a second: 123 ms becomes 1230 units.
ISC_TIME Fracao(const TFbData& d) {
  return static_cast<ISC_TIME>(d.milissegundo) * (ISC_TIME_SECONDS_PRECISION / 1000);
}

// The date and time of a value the client library decodes into a tm.
template <typename TValor, typename TDecodificar>
TFbData Decodificada(TValor valor, TDecodificar decodificar) {
  tm t{};
  decodificar(&valor, &t);
  return FbDataDeTm(t);
}

// The reverse of Fracao, cutting what is finer than a millisecond: a remainder of 1234 units gives
// 123.
int MilissegundosDe(ISC_TIME t) {
  return static_cast<int>((t % ISC_TIME_SECONDS_PRECISION) / (ISC_TIME_SECONDS_PRECISION / 1000));
}

// Copies the bytes out instead of casting the pointer, which avoids alignment and aliasing trouble
// when a value sits in a char buffer.
template <typename T>
T Ler(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Escrever(char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// The scale is a power of ten and is negative for decimals: 12345 with scale -2 becomes 123.45.
// Only one of the two loops runs for a given scale.
double Escalar(int64_t v, int escala) {
  double d = static_cast<double>(v);
  for (int i = 0; i < -escala; ++i) d /= 10.0;
  for (int i = 0; i < escala; ++i) d *= 10.0;
  return d;
}

// Unscaled columns stay exact as int64_t. A NUMERIC or DECIMAL with decimals comes out as a
// double, so callers must expect either alternative and the usual rounding of binary fractions.
TFbValor Inteiro(int64_t v, int escala) {
  if (escala == 0) return v;
  return Escalar(v, escala);
}

// The value of an output variable after a fetch.
TFbValor ValorDe(const XSQLVAR& v, isc_db_handle* db, isc_tr_handle* tr) {
  // The lowest bit of sqltype says whether the column may be null, and the other bits give the
  // type. Only with that bit set does a negative indicator mean null, which is why the type is
  // masked with ~1 everywhere.
  if ((v.sqltype & 1) && v.sqlind && *v.sqlind < 0) return std::monostate{};
  constexpr int kOctets = 1;  // the character set of binary text
  const char* p = v.sqldata;
  switch (v.sqltype & ~1) {
    case SQL_TEXT: {
      std::string s(p, static_cast<size_t>(v.sqllen));
      // CHAR values come padded with blanks to the column's length.
      if ((v.sqlsubtype & 0xFF) != kOctets) {
        size_t fim = s.find_last_not_of(' ');
        s.erase(fim == std::string::npos ? 0 : fim + 1);
      }
      return s;
    }
    case SQL_VARYING: {
      // The buffer starts with the actual length as a short, and the text follows it. sqllen is
      // only the column's maximum.
      auto n = Ler<ISC_SHORT>(p);
      return std::string(p + sizeof(ISC_SHORT), static_cast<size_t>(n));
    }
    case SQL_SHORT:
      return Inteiro(Ler<ISC_SHORT>(p), v.sqlscale);
    case SQL_LONG:
      return Inteiro(Ler<ISC_LONG>(p), v.sqlscale);
    case SQL_INT64:
      return Inteiro(Ler<ISC_INT64>(p), v.sqlscale);
    case SQL_FLOAT:
      return static_cast<double>(Ler<float>(p));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return Ler<double>(p);
    case SQL_BOOLEAN:
      return static_cast<int64_t>(Ler<FB_BOOLEAN>(p) ? 1 : 0);
    case SQL_TIMESTAMP: {
      const auto ts = Ler<ISC_TIMESTAMP>(p);
      // The tm that the library fills has no fraction, so the milliseconds are taken from the raw
      // value afterwards.
      TFbData d = Decodificada(ts, isc_decode_timestamp);
      d.milissegundo = MilissegundosDe(ts.timestamp_time);
      return d;
    }
    case SQL_TYPE_DATE: {
      TFbData d = Decodificada(Ler<ISC_DATE>(p), isc_decode_sql_date);
      d.hora = d.minuto = d.segundo = 0;
      return d;
    }
    case SQL_TYPE_TIME: {
      auto tt = Ler<ISC_TIME>(p);
      tm t{};
      isc_decode_sql_time(&tt, &t);
      // A time without a date has year, month and day 0, which is not a valid calendar date;
      // callers must use only its time fields.
      TFbData d{0, 0, 0, t.tm_hour, t.tm_min, t.tm_sec, MilissegundosDe(tt)};
      return d;
    }
    case SQL_BLOB:
      // The row holds just the blob's id, so its contents are fetched here, while the transaction
      // is still open.
      return LerBlob(db, tr, Ler<ISC_QUAD>(p));
    case SQL_NULL:
      return std::monostate{};
    default:
      throw TFbErro("Tipo de coluna não suportado: " + std::to_string(v.sqltype & ~1));
  }
}

// A fixed-size value of the given type into input variable i.
template <typename T>
void Colocar(TSqlda& in, int i, int tipo, T valor) {
  // Sets type, length and data but leaves scale and subtype alone. For numbers and dates the
  // caller clears those first, so that a described scale of -2 does not turn a plain 5 into 0.05.
  XSQLVAR& v = in->sqlvar[i];
  v.sqltype = static_cast<ISC_SHORT>(tipo | 1);
  v.sqllen = sizeof(T);
  Escrever<T>(in.Buffer(i, sizeof(T)), valor);
}

// Puts a parameter value into input variable i, in the type that carries it; the engine
// converts it to the type it described.
void Atribuir(TSqlda& in, int i, const TFbValor& valor, isc_db_handle* db, isc_tr_handle* tr) {
  XSQLVAR& v = in->sqlvar[i];
  // Must be read before the branches below overwrite sqltype, since it decides how texts, dates
  // and nulls are sent.
  const int descrito = v.sqltype & ~1;
  v.sqlind = &in.Indicador(i);
  in.Indicador(i) = 0;
  if (std::holds_alternative<std::monostate>(valor)) {
    // A null keeps the described type, marked nullable, and still gets a buffer; the indicator of
    // -1 is what makes it null.
    v.sqltype = static_cast<ISC_SHORT>(descrito | 1);
    size_t tam = static_cast<size_t>(std::max<ISC_SHORT>(v.sqllen, 0));
    if (descrito == SQL_VARYING) tam += sizeof(ISC_SHORT);
    in.Buffer(i, tam);
    in.Indicador(i) = -1;
  } else if (auto* n = std::get_if<int64_t>(&valor)) {
    v.sqlscale = 0;
    v.sqlsubtype = 0;
    Colocar<ISC_INT64>(in, i, SQL_INT64, *n);
  } else if (auto* d = std::get_if<double>(&valor)) {
    v.sqlscale = 0;
    v.sqlsubtype = 0;
    Colocar<double>(in, i, SQL_DOUBLE, *d);
  } else if (auto* s = std::get_if<std::string>(&valor)) {
    if (descrito == SQL_BLOB) {
      // The text is first stored as a blob in the same transaction, and only its id is bound. The
      // size limit for other texts does not apply here.
      Colocar<ISC_QUAD>(in, i, SQL_BLOB, GravarBlob(db, tr, *s));
    } else {
      if (s->size() > static_cast<size_t>(std::numeric_limits<ISC_SHORT>::max()))
        throw TFbErro("Texto longo demais para o parâmetro " + std::to_string(i + 1));
      // A text parameter keeps the character set it was described with.
      if (descrito != SQL_TEXT && descrito != SQL_VARYING) v.sqlsubtype = 0;
      v.sqltype = SQL_TEXT | 1;
      v.sqlscale = 0;
      v.sqllen = static_cast<ISC_SHORT>(s->size());
      std::memcpy(in.Buffer(i, s->size()), s->data(), s->size());
    }
  } else if (auto* data = std::get_if<TFbData>(&valor)) {
    tm t = ParaTm(*data);
    v.sqlscale = 0;
    v.sqlsubtype = 0;
    if (descrito == SQL_TYPE_DATE) {
      ISC_DATE dt;
      isc_encode_sql_date(&t, &dt);
      Colocar<ISC_DATE>(in, i, SQL_TYPE_DATE, dt);
    } else if (descrito == SQL_TYPE_TIME) {
      ISC_TIME tt;
      isc_encode_sql_time(&t, &tt);
      // Milliseconds from 0 to 999 add at most 9990 units, less than one second, so they never
      // carry into the seconds.
      tt += Fracao(*data);
      Colocar<ISC_TIME>(in, i, SQL_TYPE_TIME, tt);
    } else {
      ISC_TIMESTAMP ts;
      isc_encode_timestamp(&t, &ts);
      ts.timestamp_time += Fracao(*data);
      Colocar<ISC_TIMESTAMP>(in, i, SQL_TIMESTAMP, ts);
    }
  }
}

// The answer is the item code, a two-byte length and then the number. Returns 0 when the first
// byte is not the item asked for; Rodar then treats the statement as something other than a
// select.
int TipoComando(TComandoSql& c) {
  TStatus st;
  const char item[] = {isc_info_sql_stmt_type};
  char buf[16] = {};
  isc_dsql_sql_info(st.v, &c.h, sizeof item, item, sizeof buf, buf);
  Verificar(st);
  if (buf[0] != isc_info_sql_stmt_type) return 0;
  short n = static_cast<short>(isc_vax_integer(buf + 1, 2));
  return static_cast<int>(isc_vax_integer(buf + 3, n));
}

// Prepares sql in transaction tr, its columns bound to out.
void Preparar(TComandoSql& c, TSqlda& out, isc_db_handle* db, isc_tr_handle* tr, const std::string& sql) {
  TStatus st;
  isc_dsql_allocate_statement(st.v, db, &c.h);
  Verificar(st);
  isc_dsql_prepare(st.v, tr, &c.h, 0, sql.c_str(), SQL_DIALECT_V6, out.get());
  Verificar(st);
  // prepare fills in sqld even when the XSQLDA is too small to describe every column. With room
  // for 8 and a select of 12 columns, the area is enlarged to 12 and described again.
  if (out->sqld > out->sqln) {
    out.Alocar(static_cast<size_t>(out->sqld));
    isc_dsql_describe(st.v, &c.h, SQLDA_VERSION1, out.get());
    Verificar(st);
  }
  out.Vincular();
}

// Reads one blob to its end as gbak reads it: segments of at most the blob's longest one, to its
// declared length. nullopt when it reads whole; otherwise what stopped it.
std::optional<std::string> LerBlob(isc_db_handle* db, isc_tr_handle* tr, ISC_QUAD id,
                                   std::vector<char>& buf) {
  TStatus sb;
  TBlob b;
  std::string erro;
  // Errors are kept in ok and erro instead of being thrown, so that LerBlobs can count a bad blob
  // and go on to the next one.
  bool ok = isc_open_blob2(sb.v, db, tr, &b.h, &id, 0, nullptr) == 0;
  // A total of -1 means that no length was reported, and the comparison at the end is then
  // skipped.
  int64_t total = -1, maiorSegmento = 0, tipo = 0;
  if (ok) {
    static const char itens[] = {isc_info_blob_max_segment, isc_info_blob_total_length, isc_info_blob_type};
    char info[64] = {};
    ok = isc_blob_info(sb.v, &b.h, sizeof itens, itens, sizeof info, info) == 0;
    for (size_t p = 0; ok && p + 3 <= sizeof info && info[p] != isc_info_end;) {
      const char item = info[p];
      const auto n = static_cast<size_t>(isc_vax_integer(&info[p + 1], 2));
      // Stops at an entry whose stated length goes past the buffer, before its value is read.
      if (p + 3 + n > sizeof info) break;
      const int64_t valor = isc_vax_integer(&info[p + 3], static_cast<short>(n));
      if (item == isc_info_blob_max_segment) maiorSegmento = valor;
      else if (item == isc_info_blob_total_length) total = valor;
      else if (item == isc_info_blob_type) tipo = valor;
      p += 3 + n;
    }
  }
  // Segmented blobs (type 0) are read with their longest declared segment, so a longer one shows
  // up as isc_segment. Stream blobs, and blobs that report no usable maximum, are read 65535 bytes
  // at a time. buf must hold that many bytes, as its size is not checked here.
  const auto tamanhoLeitura = static_cast<unsigned short>(
      tipo == 0 && maiorSegmento > 0 && maiorSegmento <= 65535 ? maiorSegmento : 65535);
  int64_t lidosTotal = 0;
  while (ok) {
    unsigned short lidos = 0;
    const ISC_STATUS g = isc_get_segment(sb.v, &b.h, &lidos, tamanhoLeitura, buf.data());
    lidosTotal += lidos;
    if (g == isc_segstr_eof) break;
    if (g == isc_segment && tipo == 0) {
      ok = false;  // a segment longer than the blob's longest: its page is garbled
      erro = "segmento do blob maior que o declarado (" + std::to_string(maiorSegmento) + " bytes)";
    } else if (g != 0 && g != isc_segment) {
      ok = false;
    }
  }
  // Catches a blob that ended without an error but with more or fewer bytes than declared.
  if (ok && total >= 0 && lidosTotal != total) {
    ok = false;
    erro = "blob com " + std::to_string(lidosTotal) + " bytes; o declarado é " + std::to_string(total);
  }
  if (ok) return std::nullopt;
  return erro.empty() ? TextoStatus(sb.v) : erro;
}

// Prepares and runs one statement in transaction tr; the rows it returns (at most maxLinhas
// when that is not 0).
std::vector<std::vector<TFbValor>> Rodar(isc_db_handle* db, isc_tr_handle* tr, const std::string& sql,
                                         const std::vector<TFbValor>& parametros, size_t maxLinhas) {
  TStatus st;
  TComandoSql c;
  TSqlda out(8);
  Preparar(c, out, db, tr, sql);

  TSqlda in(std::max<size_t>(parametros.size(), 1));
  isc_dsql_describe_bind(st.v, &c.h, SQLDA_VERSION1, in.get());
  Verificar(st);
  if (in->sqld > in->sqln) {
    in.Alocar(static_cast<size_t>(in->sqld));
    isc_dsql_describe_bind(st.v, &c.h, SQLDA_VERSION1, in.get());
    Verificar(st);
  }
  // This check must come before the loop below, which takes one element of parametros for each
  // variable the statement has.
  if (static_cast<size_t>(in->sqld) != parametros.size()) {
    throw TFbErro("O comando espera " + std::to_string(in->sqld) + " parâmetro(s) e recebeu " +
                  std::to_string(parametros.size()));
  }
  for (int i = 0; i < in->sqld; ++i) Atribuir(in, i, parametros[i], db, tr);
  const XSQLDA* entrada = in->sqld > 0 ? in.get() : nullptr;

  std::vector<std::vector<TFbValor>> linhas;
  // Each fetch writes into the same buffers, so a row is converted into values of its own before
  // the next fetch.
  auto Linha = [&] {
    std::vector<TFbValor> l;
    l.reserve(out->sqld);
    for (int i = 0; i < out->sqld; ++i) l.push_back(ValorDe(out->sqlvar[i], db, tr));
    linhas.push_back(std::move(l));
  };

  const int tipo = TipoComando(c);
  if (tipo == isc_info_sql_stmt_select || tipo == isc_info_sql_stmt_select_for_upd) {
    isc_dsql_execute(st.v, tr, &c.h, SQLDA_VERSION1, entrada);
    Verificar(st);
    for (;;) {
      ISC_STATUS r = isc_dsql_fetch(st.v, &c.h, SQLDA_VERSION1, out.get());
      // 100 is the fetch result for no more rows, not an error, so it is tested before the status
      // vector.
      if (r == 100) break;
      Verificar(st);
      Linha();
      if (maxLinhas && linhas.size() >= maxLinhas) break;
    }
  } else if (out->sqld > 0) {
    // EXECUTE PROCEDURE and INSERT ... RETURNING: one row of output.
    isc_dsql_execute2(st.v, tr, &c.h, SQLDA_VERSION1, entrada, out.get());
    Verificar(st);
    Linha();
  } else {
    isc_dsql_execute(st.v, tr, &c.h, SQLDA_VERSION1, entrada);
    Verificar(st);
  }
  return linhas;
}

// isc_database_info for one item, growing the buffer while the answer is truncated.
std::string InfoBase(isc_db_handle* db, char item) {
  TStatus st;
  // The sizes tried are 512, 2048, 8192 and 32768. The length goes as a short, so the last try
  // passes 32767, and its answer is returned as it stands because no larger one can be asked for.
  for (size_t tam = 512;; tam *= 4) {
    std::string buf(tam, '\0');
    isc_database_info(st.v, db, 1, &item, static_cast<short>(std::min<size_t>(tam, 32767)), buf.data());
    Verificar(st);
    bool truncado = false;
    for (size_t p = 0; p < buf.size();) {
      char i = buf[p];
      if (i == isc_info_end) break;
      if (i == isc_info_truncated) {
        truncado = true;
        break;
      }
      // An entry's header is three bytes, a code and a two-byte length; if it does not fit in what
      // is left, the answer counts as truncated.
      if (p + 3 > buf.size()) {
        truncado = true;
        break;
      }
      p += 3 + static_cast<size_t>(isc_vax_integer(&buf[p + 1], 2));
    }
    if (!truncado || tam >= 32767) return buf;
  }
}

}  // namespace

// ---- TParametrosConexao --------------------------------------------------------------------

std::string TParametrosConexao::TextoConexao() const {
  // The port matters only together with a server. With servidor "srv", porta "3051" and base
  // "dados" the result is "srv/3051:dados"; with an empty porta it is "srv:dados".
  if (servidor.empty()) return base;
  std::string t = servidor;
  if (!porta.empty()) t += "/" + porta;
  return t + ":" + base;
}

// ---- TFbConexao ----------------------------------------------------------------------------

struct TFbConexao::TImpl {
  isc_db_handle db = 0;
  // The handle stays 0 until an attach or create succeeds, so a connection that failed in between
  // has nothing to detach.
  ~TImpl() {
    if (db) {
      TStatus st;
      isc_detach_database(st.v, &db);
    }
  }
};

TFbConexao::TFbConexao(const TParametrosConexao& p) : impl_(std::make_unique<TImpl>()) {
  TDpb dpb;
  MontarDpb(dpb, p);
  TStatus st;
  const std::string nome = p.TextoConexao();
  isc_attach_database(st.v, 0, nome.c_str(), &impl_->db, TamanhoCurto(dpb.bytes), dpb.bytes.data());
  // If this throws, impl_ is already complete and is destroyed, and the destructor of dpb wipes
  // the password on that path too.
  Verificar(st);
}

TFbConexao::~TFbConexao() = default;

std::unique_ptr<TFbConexao> TFbConexao::Criar(const TParametrosConexao& p, int tamanhoPagina) {
  TDpb dpb;
  MontarDpb(dpb, p);
  if (tamanhoPagina > 0)
    AcrescentarInteiro(dpb.bytes, isc_dpb_page_size, static_cast<uint32_t>(tamanhoPagina));
  // Fixes the dialect of the new database to the one Preparar uses for its statements.
  AcrescentarInteiro(dpb.bytes, isc_dpb_sql_dialect, SQL_DIALECT_V6);
  if (!p.charset.empty()) Acrescentar(dpb.bytes, isc_dpb_set_db_charset, p.charset);

  // The constructor is private, so std::make_unique cannot reach it. isc_create_database then
  // fills the handle, leaving the new database attached.
  std::unique_ptr<TFbConexao> c(new TFbConexao());
  TStatus st;
  const std::string nome = p.TextoConexao();
  isc_create_database(st.v, 0, nome.c_str(), &c->impl_->db, TamanhoCurto(dpb.bytes), dpb.bytes.data(), 0);
  Verificar(st);
  return c;
}

TFbConexao::TFbConexao() : impl_(std::make_unique<TImpl>()) {}

// Gives the address of the handle, not its value. A transaction keeps this pointer, so the
// connection has to outlive every TFbTransacao made from it.
void* TFbConexao::Handle() { return &impl_->db; }

int TFbConexao::TamanhoPagina() {
  std::string r = InfoBase(&impl_->db, isc_info_page_size);
  if (r[0] != isc_info_page_size) throw TFbErro("O servidor não informou o tamanho de página");
  // Bytes 1 and 2 hold the length of the number and the number starts at byte 3: a length of 4
  // followed by 00 20 00 00 gives 8192.
  short n = static_cast<short>(isc_vax_integer(&r[1], 2));
  return static_cast<int>(isc_vax_integer(&r[3], n));
}

std::vector<std::string> TFbConexao::UsuariosConectados() {
  std::string r = InfoBase(&impl_->db, isc_info_user_names);
  std::vector<std::string> nomes;
  // The answer repeats the item once per attachment. Each value is a length byte and the name: for
  // "SYSDBA" n is 7, tam is 6, and p moves on by 10. A user with several connections appears
  // several times.
  for (size_t p = 0; p + 3 <= r.size() && r[p] == isc_info_user_names;) {
    size_t n = static_cast<size_t>(isc_vax_integer(&r[p + 1], 2));
    if (n > 0 && p + 3 + n <= r.size()) {
      size_t tam = static_cast<unsigned char>(r[p + 3]);
      nomes.emplace_back(r.substr(p + 4, std::min(tam, n - 1)));
    }
    p += 3 + n;
  }
  return nomes;
}

std::string TFbConexao::VersaoServidor() {
  // The first entry of isc_info_firebird_version is the engine that serves the database.
  std::string r = InfoBase(&impl_->db, isc_info_firebird_version);
  // The value starts at r[3] with a count of the strings, then r[4] has the length of the first
  // one and r[5] its text; hence the five bytes required here and the 2 subtracted from n below.
  if (r[0] != static_cast<char>(isc_info_firebird_version) || r.size() < 5) return "";
  size_t n = static_cast<size_t>(isc_vax_integer(&r[1], 2));
  if (n < 2) return "";
  size_t tam = static_cast<unsigned char>(r[4]);
  return r.substr(5, std::min(tam, n - 2));
}

void TFbConexao::Executar(const std::string& sql, const std::vector<TFbValor>& parametros) {
  // If the statement throws, Confirmar is not reached and the destructor of t rolls the work back.
  // ValorUnico and Consultar follow the same pattern.
  TFbTransacao t(*this);
  t.Executar(sql, parametros);
  t.Confirmar();
}

TFbValor TFbConexao::ValorUnico(const std::string& sql, const std::vector<TFbValor>& parametros) {
  TFbTransacao t(*this);
  // The value is complete before the commit, including the text of a blob, so it remains usable
  // once the transaction has ended.
  TFbValor v = t.ValorUnico(sql, parametros);
  t.Confirmar();
  return v;
}

std::vector<std::vector<TFbValor>> TFbConexao::Consultar(const std::string& sql,
                                                         const std::vector<TFbValor>& parametros) {
  TFbTransacao t(*this);
  auto linhas = t.Consultar(sql, parametros);
  t.Confirmar();
  return linhas;
}

// ---- TFbTransacao --------------------------------------------------------------------------

struct TFbTransacao::TImpl {
  isc_db_handle* db = nullptr;
  isc_tr_handle tr = 0;
  ~TImpl() {
    // Commit sets the handle to 0, so only a transaction still open is rolled back. A commit that
    // failed leaves the handle set and ends here as well.
    if (tr) {
      TStatus st;
      isc_rollback_transaction(st.v, &tr);
    }
  }
  void Ativa() const {
    if (!tr) throw TFbErro("A transação já foi confirmada");
  }
};

TFbTransacao::TFbTransacao(TFbConexao& c) : impl_(std::make_unique<TImpl>()) {
  impl_->db = static_cast<isc_db_handle*>(c.Handle());
  // A read-write transaction that sees what others have committed so far, reading the last
  // committed version of a record that someone else is changing. When a write meets another
  // transaction's lock it waits instead of failing at once.
  static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                             isc_tpb_wait};
  TStatus st;
  isc_start_transaction(st.v, &impl_->tr, 1, impl_->db, static_cast<short>(sizeof tpb), tpb);
  Verificar(st);
}

TFbTransacao::~TFbTransacao() = default;

void TFbTransacao::Executar(const std::string& sql, const std::vector<TFbValor>& parametros) {
  impl_->Ativa();
  Rodar(impl_->db, &impl_->tr, sql, parametros, 0);
}

std::vector<std::vector<TFbValor>> TFbTransacao::Consultar(const std::string& sql,
                                                           const std::vector<TFbValor>& parametros) {
  impl_->Ativa();
  return Rodar(impl_->db, &impl_->tr, sql, parametros, 0);
}

TFbValor TFbTransacao::ValorUnico(const std::string& sql, const std::vector<TFbValor>& parametros) {
  impl_->Ativa();
  // The limit of 1 ends the fetching after the first row. An empty result becomes monostate, which
  // a caller cannot tell from a null in that column.
  auto linhas = Rodar(impl_->db, &impl_->tr, sql, parametros, 1);
  if (linhas.empty() || linhas[0].empty()) return std::monostate{};
  return std::move(linhas[0][0]);
}

TFbTransacao::TLeituraBlobs TFbTransacao::LerBlobs(const std::string& sql) {
  // Outside the try, so using a transaction already committed still raises TFbErro. Errors in
  // preparing, executing or fetching go into r.erro, with the counts reached by then kept.
  impl_->Ativa();
  TLeituraBlobs r;
  try {
    TStatus st;
    TComandoSql c;
    TSqlda out(8);
    Preparar(c, out, impl_->db, &impl_->tr, sql);
    // No input parameters are passed, so the select must not contain any.
    isc_dsql_execute(st.v, &impl_->tr, &c.h, SQLDA_VERSION1, nullptr);
    Verificar(st);
    // One buffer serves all blobs, with the largest size LerBlob may ask for in one read.
    std::vector<char> buf(65535);
    for (;;) {
      const ISC_STATUS f = isc_dsql_fetch(st.v, &c.h, SQLDA_VERSION1, out.get());
      if (f == 100) break;
      Verificar(st);
      ++r.linhas;
      for (int i = 0; i < out->sqld; ++i) {
        const XSQLVAR& v = out->sqlvar[i];
        // Columns of other types and null blobs are passed over and enter neither count.
        if ((v.sqltype & ~1) != SQL_BLOB || ((v.sqltype & 1) && v.sqlind && *v.sqlind < 0)) continue;
        const std::optional<std::string> erro = LerBlob(impl_->db, &impl_->tr, Ler<ISC_QUAD>(v.sqldata), buf);
        if (!erro) {
          ++r.blobs;
          continue;
        }
        ++r.ilegiveis;
        if (r.erroBlob.empty()) r.erroBlob = *erro;
      }
    }
  } catch (const TFbErro& e) {
    r.erro = e.what();
  }
  return r;
}

void TFbTransacao::Confirmar() {
  impl_->Ativa();
  TStatus st;
  // On success the library sets the handle to 0, so later calls on this object are stopped by
  // Ativa.
  isc_commit_transaction(st.v, &impl_->tr);
  Verificar(st);
}

TClienteCarregado BibliotecaClienteCarregada() {
  TClienteCarregado c;
  c.arquivo = plataforma::BibliotecaCarregada(reinterpret_cast<const void*>(&isc_get_client_version));
  // The library tells its build in the InterBase-style text "LI-V6.3.11.33637 Firebird 3.0":
  // the release name gives the major and minor numbers, the last two numbers are its own.
  char texto[256] = {};
  isc_get_client_version(texto);
  texto[sizeof texto - 1] = '\0';
  std::cmatch m;
  static const std::regex kBuild(R"([A-Z]{2}-[A-Z](\d+)\.(\d+)\.(\d+)\.(\d+)(?: Firebird (\d+)\.(\d+))?)");
  // Groups 5 and 6 exist only when the release name follows the build. "LI-V6.3.11.33637 Firebird
  // 3.0" gives "3.0.11.33637"; without the name the same build gives "6.3.11.33637".
  if (std::regex_search(texto, m, kBuild)) {
    const bool comNome = m[5].matched;
    c.versao = (comNome ? m[5].str() : m[1].str()) + "." + (comNome ? m[6].str() : m[2].str()) + "." +
               m[3].str() + "." + m[4].str();
  }
  if (c.versao.empty() && !c.arquivo.empty()) c.versao = VersaoArquivo(c.arquivo);
  return c;
}

TFbData FbDataDeTm(const std::tm& t) {
  // Values are shifted but not checked, and milliseconds start at 0 because tm has none.
  return TFbData{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0};
}

}  // namespace nutil
