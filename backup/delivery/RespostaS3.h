// The XML documents of the S3 protocol that the object-storage client reads and writes: the
// server's error, the pages of ListObjectsV2 and ListMultipartUploads, the answers of
// CreateMultipartUpload, CompleteMultipartUpload and GetObjectLockConfiguration, and the bodies
// that complete a multipart upload and set an object's retention. Read with pugixml; element names are
// matched without their namespace, as every S3 server writes them in its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velbrak::entrega {

// <Error><Code>NoSuchBucket</Code><Message>...</Message></Error>
struct TErroServidorS3 {
  std::string Codigo;
  std::string Mensagem;
};
// The error a body holds; nullopt when it is no error document (or no XML at all).
std::optional<TErroServidorS3> LerErroS3(std::string_view corpo);

// One object of a listing. Nome is the key without the client's prefix (set by the client).
struct TObjetoS3 {
  std::string Chave;
  std::string Nome;
  int64_t Tamanho = 0;
  std::string ETag;          // without its quotes; a multipart upload's ends in "-<parts>"
  std::string Modificado;    // as the server wrote it (ISO 8601, UTC)
  std::string Classe;        // storage class
  int64_t BloqueadoAte = 0;  // for an object just written under Object Lock: its retention's end
};

// One page of ListObjectsV2: more follow when Truncada, from ProximoToken.
struct TPaginaObjetosS3 {
  std::vector<TObjetoS3> Objetos;
  bool Truncada = false;
  std::string ProximoToken;
};
TPaginaObjetosS3 LerPaginaObjetosS3(std::string_view corpo);

// A multipart upload begun and neither completed nor aborted.
struct TEnvioIncompletoS3 {
  std::string Chave;
  std::string IdEnvio;
  std::string Iniciado;  // as the server wrote it
};

// One page of ListMultipartUploads: more follow when Truncada, from the two markers.
struct TPaginaEnviosS3 {
  std::vector<TEnvioIncompletoS3> Envios;
  bool Truncada = false;
  std::string ProximaChave;
  std::string ProximoIdEnvio;
};
TPaginaEnviosS3 LerPaginaEnviosS3(std::string_view corpo);

// The UploadId of CreateMultipartUpload's answer.
std::string LerIdEnvioS3(std::string_view corpo);

// The ETag (without its quotes) of CompleteMultipartUpload's answer.
std::string LerConclusaoS3(std::string_view corpo);

// Whether GetObjectLockConfiguration's answer says Object Lock is enabled.
bool LerBloqueioHabilitadoS3(std::string_view corpo);

// The body of CompleteMultipartUpload: part i + 1 has the ETag etags[i], as UploadPart gave it.
std::string MontarConclusaoS3(const std::vector<std::string>& etags);

// The body of PutObjectRetention: COMPLIANCE until ate (ISO 8601, UTC).
std::string MontarRetencaoS3(const std::string& ate);

// An ETag without the quotes around it.
std::string ETagSemAspas(std::string_view etag);

// Each of the readers above throws std::runtime_error, with a Portuguese message, for a body
// that is not the document it expects.

}  // namespace velbrak::entrega
