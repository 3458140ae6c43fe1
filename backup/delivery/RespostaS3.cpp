/*
 * Parses S3 response bodies into plain structs and strings and builds two request bodies, with a
 * pugixml document that lives for one call only. Most readers go through Raiz, which parses the
 * body and throws unless the root has the expected name; LerErroS3 answers nullopt instead, since
 * a body that holds no error is a normal case for it. Below the root, Texto, Filho and Filhos look
 * elements up by local name, so a server's namespace prefix makes no difference. Nodes are only
 * handles into the document, so values are copied into std::string before it is destroyed.
 */
#include "backup/delivery/RespostaS3.h"

#include <pugixml.hpp>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace velbrak::entrega {
namespace {

// An element's name without its namespace prefix ("s3:Key" is "Key").
const char* NomeLocal(const pugi::xml_node& n) {
  // pugixml gives "" rather than a null pointer as the name of an empty node, so the search and
  // the later strcmp calls also work when a document has no root.
  const char* nome = n.name();
  const char* dois = std::strrchr(nome, ':');
  return dois ? dois + 1 : nome;
}

// The elements named nome right below pai, in order.
std::vector<pugi::xml_node> Filhos(const pugi::xml_node& pai, const char* nome) {
  std::vector<pugi::xml_node> r;
  for (pugi::xml_node n = pai.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element && std::strcmp(NomeLocal(n), nome) == 0) r.push_back(n);
  return r;
}

pugi::xml_node Filho(const pugi::xml_node& pai, const char* nome) {
  // The first match in document order wins; without one the result is an empty node, which callers
  // can query without a check.
  for (pugi::xml_node n = pai.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element && std::strcmp(NomeLocal(n), nome) == 0) return n;
  return {};
}

// A missing element and an empty one both give "", so callers that require a value must test for
// it.
std::string Texto(const pugi::xml_node& pai, const char* nome) { return Filho(pai, nome).child_value(); }

// The root element of the document, which must be named raiz.
pugi::xml_node Raiz(pugi::xml_document& doc, std::string_view corpo, const char* raiz) {
  const pugi::xml_parse_result r =
      doc.load_buffer(corpo.data(), corpo.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!r)
    throw std::runtime_error(std::string("Resposta ilegível do servidor S3 (") + raiz +
                             "): " + r.description());
  // The node returned at the end points into doc, which is why the caller owns the document and
  // must keep it alive while reading.
  const pugi::xml_node n = doc.document_element();
  if (std::strcmp(NomeLocal(n), raiz) != 0) {
    // An error document in place of the expected answer is reported in the server's own words, as
    // "NoSuchBucket: ...", before the generic message about a wrong root.
    if (std::strcmp(NomeLocal(n), "Error") == 0) {
      const std::string codigo = Texto(n, "Code"), mensagem = Texto(n, "Message");
      throw std::runtime_error(codigo + ": " + mensagem);
    }
    throw std::runtime_error(std::string("Resposta inesperada do servidor S3: <") + n.name() +
                             "> em vez de <" + raiz + ">");
  }
  return n;
}

// Other spellings, and the "" of a missing element, count as false.
bool Verdadeiro(const std::string& s) { return s == "true" || s == "True" || s == "TRUE"; }

}  // namespace

std::string ETagSemAspas(std::string_view etag) {
  while (!etag.empty() && (etag.front() == ' ' || etag.front() == '\t')) etag.remove_prefix(1);
  while (!etag.empty() && (etag.back() == ' ' || etag.back() == '\t')) etag.remove_suffix(1);
  // Blanks go first so that the quotes are at the ends: ` "abc-2" ` becomes abc-2. One pair is
  // removed at most, and the size test keeps a lone quote from counting as both ends.
  if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') etag = etag.substr(1, etag.size() - 2);
  return std::string(etag);
}

std::optional<TErroServidorS3> LerErroS3(std::string_view corpo) {
  pugi::xml_document doc;
  if (!doc.load_buffer(corpo.data(), corpo.size(), pugi::parse_default, pugi::encoding_utf8))
    return std::nullopt;
  const pugi::xml_node n = doc.document_element();
  if (std::strcmp(NomeLocal(n), "Error") != 0) return std::nullopt;
  TErroServidorS3 e{Texto(n, "Code"), Texto(n, "Message")};
  // An Error element without a Code is treated as no error document at all.
  if (e.Codigo.empty()) return std::nullopt;
  return e;
}

TPaginaObjetosS3 LerPaginaObjetosS3(std::string_view corpo) {
  pugi::xml_document doc;
  const pugi::xml_node raiz = Raiz(doc, corpo, "ListBucketResult");
  TPaginaObjetosS3 p;
  for (const pugi::xml_node& n : Filhos(raiz, "Contents")) {
    TObjetoS3 o;
    o.Chave = Texto(n, "Key");
    o.ETag = ETagSemAspas(Texto(n, "ETag"));
    o.Modificado = Texto(n, "LastModified");
    o.Classe = Texto(n, "StorageClass");
    const std::string tamanho = Texto(n, "Size");
    try {
      // A missing Size counts as 0. std::stoll reports both a non-number and an overflow with
      // exceptions derived from std::logic_error, so the one catch below covers them and names the
      // object.
      o.Tamanho = tamanho.empty() ? 0 : std::stoll(tamanho);
    } catch (const std::logic_error&) {
      throw std::runtime_error("Resposta ilegível do servidor S3: tamanho \"" + tamanho + "\" de " + o.Chave);
    }
    p.Objetos.push_back(std::move(o));
  }
  p.Truncada = Verdadeiro(Texto(raiz, "IsTruncated"));
  p.ProximoToken = Texto(raiz, "NextContinuationToken");
  // Without the token the next page cannot be requested, and returning this one would pass off a
  // partial listing as usable.
  if (p.Truncada && p.ProximoToken.empty())
    throw std::runtime_error("Resposta ilegível do servidor S3: lista truncada sem NextContinuationToken");
  return p;
}

TPaginaEnviosS3 LerPaginaEnviosS3(std::string_view corpo) {
  pugi::xml_document doc;
  const pugi::xml_node raiz = Raiz(doc, corpo, "ListMultipartUploadsResult");
  TPaginaEnviosS3 p;
  for (const pugi::xml_node& n : Filhos(raiz, "Upload")) {
    p.Envios.push_back({Texto(n, "Key"), Texto(n, "UploadId"), Texto(n, "Initiated")});
  }
  p.Truncada = Verdadeiro(Texto(raiz, "IsTruncated"));
  p.ProximaChave = Texto(raiz, "NextKeyMarker");
  p.ProximoIdEnvio = Texto(raiz, "NextUploadIdMarker");
  // Either marker is enough to go on from; only a truncated page with neither is refused.
  if (p.Truncada && p.ProximaChave.empty() && p.ProximoIdEnvio.empty())
    throw std::runtime_error("Resposta ilegível do servidor S3: lista de envios truncada sem marcador");
  return p;
}

std::string LerIdEnvioS3(std::string_view corpo) {
  pugi::xml_document doc;
  std::string id = Texto(Raiz(doc, corpo, "InitiateMultipartUploadResult"), "UploadId");
  // The later requests of a multipart upload need this id, so an empty one fails here.
  if (id.empty()) throw std::runtime_error("Resposta ilegível do servidor S3: envio em partes sem UploadId");
  return id;
}

std::string LerConclusaoS3(std::string_view corpo) {
  pugi::xml_document doc;
  const pugi::xml_parse_result r =
      doc.load_buffer(corpo.data(), corpo.size(), pugi::parse_default, pugi::encoding_utf8);
  const pugi::xml_node raiz = doc.document_element();
  // AWS names the answer CompleteMultipartUploadResult; some servers wrap it (moto:
  // CompleteMultipartUploadResponse), so the ETag is looked for one level down too.
  if (r && std::strncmp(NomeLocal(raiz), "CompleteMultipartUpload", 23) == 0) {
    // The 23 characters compared are the length of "CompleteMultipartUpload", so roots ending in
    // Result or Response both get here. An ETag directly below the root is preferred; otherwise
    // the first non-empty one inside a child is taken.
    std::string etag = Texto(raiz, "ETag");
    for (pugi::xml_node n = raiz.first_child(); n && etag.empty(); n = n.next_sibling())
      etag = Texto(n, "ETag");
    if (!etag.empty()) return ETagSemAspas(etag);
  }
  // Reached when no ETag was found above. Parsing again through Raiz gives the usual exceptions
  // for unreadable XML or a foreign root, and for an Error root, which S3 can send here even with
  // status 200.
  return ETagSemAspas(Texto(Raiz(doc, corpo, "CompleteMultipartUploadResult"), "ETag"));
}

bool LerBloqueioHabilitadoS3(std::string_view corpo) {
  pugi::xml_document doc;
  // A configuration without the element compares "" and gives false, while an Error root throws
  // instead of reading as "not enabled".
  return Texto(Raiz(doc, corpo, "ObjectLockConfiguration"), "ObjectLockEnabled") == "Enabled";
}

std::string MontarConclusaoS3(const std::vector<std::string>& etags) {
  pugi::xml_document doc;
  pugi::xml_node raiz = doc.append_child("CompleteMultipartUpload");
  raiz.append_attribute("xmlns") = "http://s3.amazonaws.com/doc/2006-03-01/";
  for (size_t i = 0; i < etags.size(); ++i) {
    pugi::xml_node parte = raiz.append_child("Part");
    // S3 numbers parts from 1, so etags[0] becomes part 1; the vector must therefore be in part
    // order. The cast picks one definite pugixml overload for size_t.
    parte.append_child("PartNumber").text() = static_cast<unsigned long long>(i) + 1;
    parte.append_child("ETag").text() = etags[i].c_str();
  }
  std::ostringstream s;
  // Raw format adds no indentation or line breaks, and without the no-declaration flag pugixml
  // would put an XML declaration in front.
  doc.save(s, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return s.str();
}

std::string MontarRetencaoS3(const std::string& ate) {
  pugi::xml_document doc;
  pugi::xml_node raiz = doc.append_child("Retention");
  raiz.append_attribute("xmlns") = "http://s3.amazonaws.com/doc/2006-03-01/";
  raiz.append_child("Mode").text() = "COMPLIANCE";
  // The date is written as received, with no check of its format; pugixml only escapes markup
  // characters on saving.
  raiz.append_child("RetainUntilDate").text() = ate.c_str();
  std::ostringstream s;
  doc.save(s, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return s.str();
}

}  // namespace velbrak::entrega
