#!/usr/bin/env python3
"""Checks the include graph of the tree against the build's link graph and the layers.

Usage: camadas.py SOURCE_DIR TARGETS_FILE [RULES_FILE] [KNOWN_FILE]

TARGETS_FILE is written by the configure (cmake/Alvos.cmake): every target, its folder, its
sources, what it links and its include folders. Each C/C++ file of a folder that the configure
read belongs to the targets that list it, or else (a header) to the targets defined in the
nearest folder with a CMakeLists.txt. The checks:

  inclui  a file includes a header of a target that its own target neither is nor links
          (directly, or through what the linked targets pass on to their users)
  qt      a file of a target that links no Qt, or of a layer below the windows, includes Qt
  liga    a target links a target of a higher layer, or a target below the windows links Qt
  camada  a file includes a header of a higher layer (common/platform below common below the
          cores below gui below app; the order is in RULES_FILE)
  sistema a file outside the folders that may reach the operating system includes one of its
          headers (<unistd.h>, <sys/stat.h>, <filesystem>, ...; the list is in RULES_FILE)
  fora    a source file that no target builds

Every fault is one line "KIND FILE [WHAT]". Lines listed in KNOWN_FILE are faults known today
that the restructuring of the tree removes; they are reported but do not fail the check. Exit
status: 0 when every fault is known, 1 otherwise, 2 when the input cannot be read.
"""

import fnmatch
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT = re.compile(r'^(Q[A-Z]\w*|Qt\w+/.*|q\w+\.h)$')
FONTES = ('.cpp', '.cc', '.c')
CABECALHOS = ('.h', '.hpp', '.hh')


def ler_alvos(caminho):
    alvos, pastas = {}, set()
    with open(caminho, encoding='utf-8') as f:
        for linha in f:
            partes = linha.rstrip('\n').split('\t')
            if partes[0] == 'pasta':
                pastas.add(os.path.normpath(partes[1]))
                continue
            chave, nome = partes[0], partes[1]
            if chave == 'alvo':
                alvos[nome] = {'tipo': partes[2], 'pasta': os.path.normpath(partes[3]),
                               'fontes': set(), 'liga': set(), 'liga_so': set(),
                               'passa': set(), 'inclui': set()}
                continue
            alvo, valor = alvos[nome], partes[2]
            if chave == 'fonte':
                if '$<' not in valor:
                    alvo['fontes'].add(os.path.normpath(os.path.join(alvo['pasta'], valor)))
            elif chave == 'inclui':
                if '$<' not in valor:
                    alvo['inclui'].add(os.path.normpath(valor))
            elif chave in ('liga', 'passa'):
                m = re.fullmatch(r'\$<LINK_ONLY:([^>]+)>', valor)
                if m:
                    alvo['liga_so'].add(m.group(1))
                elif '$<' not in valor:
                    alvo[chave].add(valor)
    return alvos, pastas


class Regras:
    def __init__(self):
        self.camadas = []          # (folder, level), the longest folder first
        self.qt_desde = None       # the lowest level that may include Qt
        self.sistema = []          # patterns of the operating system's headers
        self.sistema_em = []       # the folders that may include them


def ler_regras(caminho):
    """Lines "camada FOLDER LEVEL", "qt-desde LEVEL", "sistema HEADER..." (shell patterns) and
    "sistema-em FOLDER..."; # starts a comment."""
    r = Regras()
    if not caminho:
        return r
    with open(caminho, encoding='utf-8') as f:
        for linha in f:
            partes = linha.split('#', 1)[0].split()
            if not partes:
                continue
            if partes[0] == 'camada' and len(partes) == 3:
                r.camadas.append((partes[1].strip('/'), int(partes[2])))
            elif partes[0] == 'qt-desde' and len(partes) == 2:
                r.qt_desde = int(partes[1])
            elif partes[0] == 'sistema' and len(partes) > 1:
                r.sistema.extend(partes[1:])
            elif partes[0] == 'sistema-em' and len(partes) > 1:
                r.sistema_em.extend(p.strip('/') for p in partes[1:])
            else:
                raise ValueError(f'{caminho}: line not understood: {linha.strip()}')
    r.camadas.sort(key=lambda c: -len(c[0]))
    return r


def ler_conhecidas(caminho):
    if not caminho or not os.path.exists(caminho):
        return []
    with open(caminho, encoding='utf-8') as f:
        return [l.split('#', 1)[0].strip() for l in f if l.split('#', 1)[0].strip()]


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    raiz = os.path.normpath(os.path.abspath(argv[1]))
    try:
        alvos, pastas = ler_alvos(argv[2])
        regras = ler_regras(argv[3] if len(argv) > 3 else None)
        conhecidas = ler_conhecidas(argv[4] if len(argv) > 4 else None)
    except (OSError, ValueError, IndexError, KeyError) as e:
        print(f'camadas: cannot read the input: {e}', file=sys.stderr)
        return 2

    camadas, qt_desde = regras.camadas, regras.qt_desde

    def rel(caminho):
        return os.path.relpath(caminho, raiz)

    def dentro(relativo, pastas):
        return any(relativo == p or relativo.startswith(p + '/') for p in pastas)

    def de_sistema(cabecalho):
        return any(fnmatch.fnmatchcase(cabecalho, p) for p in regras.sistema)

    def camada_de(relativo):
        for pasta, nivel in camadas:
            if relativo == pasta or relativo.startswith(pasta + '/'):
                return nivel
        return None

    # What a target sees: itself, what it links, and what those pass on to their users
    # (their interface links; a link marked link-only passes no headers).
    def fecho(nome, vizinhos):
        vistos, pendentes = {nome}, list(vizinhos(nome, True))
        while pendentes:
            outro = pendentes.pop()
            if outro in vistos:
                continue
            vistos.add(outro)
            if outro in alvos:
                pendentes.extend(vizinhos(outro, False))
        return vistos

    visao = {n: fecho(n, lambda o, proprio: alvos[o]['liga'] if proprio else alvos[o]['passa'])
             for n in alvos}
    # Everything a target ends up linked with, link-only links included.
    ligado = {n: fecho(n, lambda o, proprio: alvos[o]['liga'] | alvos[o]['liga_so'] | alvos[o]['passa'])
              for n in alvos}

    def usa_qt(nome):
        return any(v.startswith(('Qt6::', 'Qt5::', 'Qt::')) for v in ligado[nome])

    # Files of the folders this configure read, and the targets each belongs to.
    por_fonte = {}
    for nome, alvo in alvos.items():
        for fonte in alvo['fontes']:
            por_fonte.setdefault(fonte, set()).add(nome)
    por_pasta = {}
    for nome, alvo in alvos.items():
        por_pasta.setdefault(alvo['pasta'], set()).add(nome)

    def pasta_cmake(caminho):
        d = os.path.dirname(caminho)
        while True:
            if os.path.exists(os.path.join(d, 'CMakeLists.txt')):
                return d
            if d == raiz or len(d) <= len(raiz):
                return raiz
            d = os.path.dirname(d)

    def donos(caminho):
        """(targets, listed): the targets that list the file, else those of its folder."""
        if caminho in por_fonte:
            return por_fonte[caminho], True
        return por_pasta.get(pasta_cmake(caminho), set()), False

    raizes = sorted({d for a in alvos.values() for d in a['inclui']
                     if d == raiz or d.startswith(raiz + os.sep)})

    def resolver(arquivo, nome):
        for base in [os.path.dirname(arquivo)] + raizes:
            candidato = os.path.normpath(os.path.join(base, nome))
            if os.path.isfile(candidato):
                return candidato
        return None

    arquivos = []
    for d, subpastas, nomes in os.walk(raiz):
        subpastas[:] = sorted(s for s in subpastas if not s.startswith('.')
                              and not os.path.exists(os.path.join(d, s, 'CMakeCache.txt')))
        for n in sorted(nomes):
            if n.endswith(FONTES + CABECALHOS):
                arquivos.append(os.path.join(d, n))

    faltas = []
    vistos_arquivos = 0
    for arquivo in arquivos:
        if pasta_cmake(arquivo) not in pastas:
            continue  # a folder this configure did not read (a build option left it out)
        vistos_arquivos += 1
        meus, listado = donos(arquivo)
        r = rel(arquivo)
        if arquivo.endswith(FONTES) and not listado:
            faltas.append(f'fora {r}')
            continue
        minha_camada = camada_de(r)
        try:
            with open(arquivo, encoding='utf-8', errors='replace') as f:
                linhas = f.readlines()
        except OSError as e:
            faltas.append(f'ilegivel {r} {e}')
            continue
        for linha in linhas:
            m = INCLUDE.match(linha)
            if not m:
                continue
            tipo, nome = m.groups()
            if tipo == '<':
                if de_sistema(nome) and not dentro(r, regras.sistema_em):
                    faltas.append(f'sistema {r} <{nome}>')
                if QT.match(nome):
                    sem_qt = [a for a in meus if not usa_qt(a)]
                    abaixo = (qt_desde is not None and minha_camada is not None
                              and minha_camada < qt_desde)
                    if (sem_qt and (listado or len(sem_qt) == len(meus))) or abaixo:
                        faltas.append(f'qt {r} <{nome}>')
                continue
            alvo_h = resolver(arquivo, nome)
            if alvo_h is None or not alvo_h.startswith(raiz + os.sep):
                continue  # generated or outside the tree
            rh = rel(alvo_h)
            c = camada_de(rh)
            if minha_camada is not None and c is not None and c > minha_camada:
                faltas.append(f'camada {r} {rh}')
            donos_h, _ = donos(alvo_h)
            if not donos_h:
                # A header of no target (shared test helpers): only for files below its folder.
                if not arquivo.startswith(pasta_cmake(alvo_h) + os.sep):
                    faltas.append(f'inclui {r} {rh}')
                continue
            if not meus:
                continue
            vistos = [bool(donos_h & visao[a]) for a in meus]
            if not (all(vistos) if listado else any(vistos)):
                faltas.append(f'inclui {r} {rh}')

    for nome, alvo in sorted(alvos.items()):
        c = camada_de(rel(alvo['pasta']))
        if c is None:
            continue
        if qt_desde is not None and c < qt_desde and usa_qt(nome):
            faltas.append(f'liga {nome} Qt')
        for outro in sorted(alvo['liga'] | alvo['liga_so']):
            if outro in alvos:
                co = camada_de(rel(alvos[outro]['pasta']))
                if co is not None and co > c:
                    faltas.append(f'liga {nome} {outro}')

    faltas = sorted(set(faltas))
    conhecidas_set = set(conhecidas)
    novas = [f for f in faltas if f not in conhecidas_set]
    sabidas = [f for f in faltas if f in conhecidas_set]
    velhas = [c for c in conhecidas if c not in set(faltas)]

    explicar = {
        'inclui': 'includes a header of a target that its own target does not link',
        'qt': 'includes Qt, but its target links no Qt or its layer is below the windows',
        'liga': 'links a target of a higher layer, or Qt below the windows',
        'camada': 'includes a header of a higher layer',
        'sistema': 'reaches the operating system outside common/platform: add what it needs there',
        'fora': 'is built by no target',
        'ilegivel': 'cannot be read',
    }
    for f in novas:
        tipo = f.split(' ', 1)[0]
        print(f'camadas: {f}    ({explicar.get(tipo, "")})')
    if sabidas:
        print(f'camadas: {len(sabidas)} known faults left (tests/camadas/conhecidas.txt)')
    for c in velhas:
        print(f'camadas: no longer found, remove it from the known list: {c}')
    if novas:
        print(f'camadas: {len(novas)} new faults')
        return 1
    print(f'camadas: {vistos_arquivos} files, {len(alvos)} targets: the includes follow the links and the layers')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
