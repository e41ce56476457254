#!/usr/bin/env python3
"""Writes the built-in host-list tables (lists/data/*.cpp and lists/data/HostTables.h).

The block lists are drawn from the host-name pools in tools/hostpools (see the SOURCES.md
there and resources/NOTICE-host-lists.txt); the lists that name one company's own hosts
come from hostlists_hand.py. The output is committed: the build never runs this, and
tools/check-hostlists fails when the committed tables differ from what this writes.

    tools/gen_hostlists.py [--pools DIR] [--out DIR] [--report]

What kind of host each list holds is stated beside its KIND_ constant and asserted in
check(): a pool change that would put a host of the wrong kind into a list fails here.

The selection is deterministic, so running it again on the same pools gives the same
tables. Every rule the program's tests check is asserted here too, so a pool change that
breaks one fails here first.
"""

import argparse
import os
import random
import re
import sys
from collections import Counter, defaultdict

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostlists_hand as hand  # noqa: E402

HOST_RE = re.compile(r"^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$")
TWO_PART = {"co", "com", "net", "org", "ac", "gov", "edu", "ne", "or", "go"}

# Names that tie lists together: a list shares these and nothing else with another.
ADS1_GOOGLE = ["ad.atdmt.com", "clk.atdmt.com"]
ADS2_GOOGLE = {"doubleclick.com": 93, "doubleclick.net": 95, "google-analytics.com": 252,
               "googlesyndication.com": 254, "video-stats.l.google.com": 1242}
ADS2_CONTENT = ("sexad.net", 940)
# No pool name sorts between the two DoubleClick domains; its Japanese domain does.
ADS2_BETWEEN = ["doubleclick.ne.jp"]
# Ad update list: a creative host, two hosts under another firm's ad domain, then a
# two-word domain that sorts before the three. Their parents belong to the second list.
AD_UPDATE = ["creatives.contextweb.com", "pixel.tapad.com", "tag.tapad.com", "benevolentswallow.com"]
AD_UPDATE_PARENTS = ["contextweb.com", "tapad.com"]
# The two capitalised ad-server hosts of the first list, written from real names of one site,
# and the places they stand at. No other two ad hosts of one site sort there, and the second
# label "s3" leaves the upper-case run a single letter.
ADS1_CAPITALISED = {"adtago.s3.amazonaws.com": "Adtago.s3.amazonaws.com",
                    "adtechvideo.s3.amazonaws.com": "Adtechvideo.S3.amazonaws.com"}
ADS1_CAPITALISED_AT = {"adtago.s3.amazonaws.com": 690, "adtechvideo.s3.amazonaws.com": 693}
# Three names that begin a longer one, each pair standing side by side.
ADS1_PREFIX_PAIRS = [("adk2.co", "adk2.com"), ("adku.co", "adku.com"), ("alitems.co", "alitems.com")]
ADS1_DIGIT_LABEL = ["070880.com", "adgeo.163.com"]
# Names of the first list that contain a "-".
ADS1_HYPHENS = 84
ADS1_HYPHENS_OVER = 22  # what the pools cannot avoid (see the first ad list below)
ADS2_DIGIT_LABEL = ["marketing.888.com", "mmwebhandler.888.com"]
# Top-level domains of the first list, as near as the pools allow.
ADS1_TLDS = dict(com=820, net=106, de=72, cz=37, ru=20, uk=18, nl=16, it=13, org=12, pl=9, au=8,
                 dk=8, ca=7, se=7, hu=6, tv=6, biz=6, io=6, ua=5, ch=5, pt=4, fr=4, jp=4, ro=4,
                 info=4, be=3, gr=3, nz=3, br=3, za=3, at=2, eu=2, no=2, fi=2, co=2, ar=2, il=2,
                 es=2, cn=2, us=2, ad=2, vu=1, ly=1, vn=1, id=1, lt=1, cc=1, ae=1, edu=1, nu=1,
                 pro=1, la=1, club=1, media=1)
# The first list ends among the names that begin with "co"; the second starts here.
SPLIT = "cona"

# Kind rules, one for each pool-drawn list (check() asserts them):
KIND_ADS = ("ad lists and ad update list: hosts the ad, third-party-ad and tracking pools "
            "list, the bare domain of a listed \"www.\" host or the \"www.\" host of a listed "
            "domain, and the few shared ad hosts written by hand above")
KIND_MALWARE = "malware list: hosts the malware pools list, and the \"www.\" host of a listed domain"
KIND_CONTENT = ("content-filter list: sites and ad networks whose purpose is adult content; "
                "every name is in an adult pool and carries an adult word (CONTENT_WORDS), "
                "and none is a general-purpose host (GENERAL_PURPOSE)")
# The adult pools hold every site an adult-related filter rule names, and such rules also
# name image, video and file hosts, fonts and unrelated businesses whose pages carry adult
# ads. A name must say what it is for: it carries one of these words.
CONTENT_WORDS = re.compile(
    r"porn|sex|xxx|hentai|fuck|milf|pussy|slut|shemale|tranny|bdsm|incest|nsfw|xvideo|xnxx|jizz|"
    r"bukkake|xhamster|boob|tits|fap|lesbian|femdom|upskirt|voyeur|horny|lewd|rule34|cuckold|orgy|"
    r"whore|eroti|nude|naked|fetish|onlyfans|stripchat|chaturbate|camgirl|brazz|smut|jav(?!a)|gay|"
    r"escort|adult|pervert|spank|webcam|livecam|cams\b|tube|babes|busty|hardcore")
# Hosts of the adult pools that are general-purpose, or whose name does not show they are not:
# never in the content-filter list, whatever word they carry. Blocking one would cut users off
# a service that has nothing to do with adult content.
GENERAL_PURPOSE = {
    "imgbox.com": "image host",
    "imagetwist.com": "image host",
    "imx.to": "image host",
    "www8.upload-pics.com": "image host",
    "cams.imgtaxi.com": "image host",
    "sendvid.com": "video host",
    "videowood.tv": "video host",
    "youtubelike.com": "general video site, by its name",
    "china-tube.site": "general video site, by its name",
    "isekaitube.com": "anime video site",
    "magicaltube.com": "video site of no stated kind",
    "gay.bingo": "community site of no stated kind",
    "freewebfonts.org": "font site",
    "filexan.com": "file host",
    "deserttechairconditioning.com": "air-conditioning business",
    "itsatechworld.com": "technology blog",
    "tophosting101.com": "web-hosting reviews",
    "adcell.de": "general affiliate network",
    "directadvert.ru": "general ad network",
}


def load(pools, *files):
    out = []
    for f in files:
        with open(os.path.join(pools, f), encoding="ascii") as fh:
            out += [ln.strip() for ln in fh if ln.strip() and not ln.startswith("#")]
    return sorted(set(out))


def labels(n):
    return n.count(".") + 1


def has_digit_label(n):
    return any(x.isdigit() for x in n.split("."))


def spread(items, k):
    """k items spread evenly over a sorted list."""
    if k > len(items):
        raise SystemExit(f"need {k} names, have {len(items)}")
    if k <= 0:
        return []
    step = len(items) / k
    return [items[int((i + 0.5) * step)] for i in range(k)]


def max_flow_alloc(avail, quota, counts):
    """Class-by-interval counts: each class meets its quota, each interval its count,
    no cell above what is available, spread roughly in proportion to availability."""
    classes, nint = list(quota), len(counts)

    def solve(cap):
        # nodes: 0 source, 1..C classes, C+1..C+I intervals, C+I+1 sink
        C = len(classes)
        n = C + nint + 2
        g = [[0] * n for _ in range(n)]
        for ci, c in enumerate(classes):
            g[0][1 + ci] = quota[c]
            for i in range(nint):
                g[1 + ci][1 + C + i] = cap(i, c)
        for i in range(nint):
            g[1 + C + i][n - 1] = counts[i]
        flow = [[0] * n for _ in range(n)]
        total = 0
        while True:
            prev = [-1] * n
            prev[0] = 0
            queue = [0]
            for u in queue:
                for v in range(n):
                    if prev[v] < 0 and g[u][v] - flow[u][v] > 0:
                        prev[v] = u
                        queue.append(v)
            if prev[n - 1] < 0:
                break
            v, push = n - 1, float("inf")
            while v:
                push = min(push, g[prev[v]][v] - flow[prev[v]][v])
                v = prev[v]
            v = n - 1
            while v:
                flow[prev[v]][v] += push
                flow[v][prev[v]] -= push
                v = prev[v]
            total += push
        return total, {(i, c): flow[1 + ci][1 + C + i] for ci, c in enumerate(classes) for i in range(nint)}

    need = sum(counts)
    assert need == sum(quota.values()), (need, quota)
    tot = {c: sum(avail[i][c] for i in range(nint)) for c in classes}
    for slack in (1.2, 1.6, 2.5, None):
        def cap(i, c, slack=slack):
            if slack is None or not tot[c]:
                return avail[i][c]
            return min(avail[i][c], int(quota[c] * avail[i][c] / tot[c] * slack) + 2)
        got, alloc = solve(cap)
        if got == need:
            return alloc
    raise SystemExit(f"no allocation for quotas {quota}: counts {counts}, available {avail}")


def is_content_kind(n):
    return bool(CONTENT_WORDS.search(n)) and n not in GENERAL_PURPOSE


def spread_of_kind(items, k, ok, taken):
    """Like spread, but a pick that fails `ok` or is in `taken` gives way to the nearest
    name of the pool that passes, so one bad name changes one pick and no other."""
    picks = spread(items, k)
    chosen = set()
    out = []
    for p in picks:
        i = items.index(p)
        for d in range(len(items)):
            hit = next((items[j] for j in (i - d, i + d) if 0 <= j < len(items)
                        and ok(items[j]) and items[j] not in taken and items[j] not in chosen), None)
            if hit:
                break
        else:
            raise SystemExit(f"no name of the kind left near {p}")
        chosen.add(hit)
        out.append(hit)
    return out


def trim_feature(picked, cands, fixed, bounds, same, has, target):
    """Brings the number of picked names that have a feature down to `target` by replacing
    picks (not `fixed` ones) with the nearest unpicked candidate without it that lies in the
    same interval of `bounds` and answers `same` alike, so every quota the pick met still
    holds. Returns the new picks and how far above the target the pool left it."""
    keys = sorted(b[0] for b in bounds if b[0] is not None)
    interval = lambda n: sum(n.lower() >= k for k in keys)
    picked = list(picked)
    pset = {n.lower() for n in picked}
    movable = [n for n in picked if has(n) and n.lower() not in fixed]
    excess = sum(has(n) for n in picked) - target
    first = spread(movable, max(0, min(excess, len(movable))))
    for out in first + [n for n in movable if n not in set(first)]:
        if excess <= 0:
            break
        i = cands.index(out)
        for d in range(1, len(cands)):
            hit = next((cands[j] for j in (i - d, i + d) if 0 <= j < len(cands) and cands[j] not in pset
                        and not has(cands[j]) and interval(cands[j]) == interval(out)
                        and same(cands[j]) == same(out)), None)
            if hit:
                break
        else:
            continue
        picked[picked.index(out)] = hit
        pset.discard(out)
        pset.add(hit)
        excess -= 1
    return sorted(picked, key=str.lower), max(0, excess)


def spread_multi(items, k, share):
    """Like spread, but up to `share` of the picks are names of three or more labels."""
    multi = [n for n in items if labels(n) >= 3]
    two = [n for n in items if labels(n) < 3]
    m = min(len(multi), int(k * share + 0.5), k)
    m = max(m, k - len(two))
    return spread(multi, m) + spread(two, k - m)


def select(cands, boundaries, forced, quota, classify, multi_share=None):
    """Picks a sorted list: `boundaries` are (key, names before it), ending with the total;
    `forced` names are taken whatever the quotas and count in their interval; each other
    pick comes from `cands` (sorted) by class quota."""
    keys = [b[0] for b in boundaries[:-1]]
    ints = list(zip(keys, keys[1:] + [None]))
    counts = [boundaries[k + 1][1] - boundaries[k][1] for k in range(len(ints))]
    forced = sorted(set(forced), key=str.lower)
    for f in forced:
        for k, (lo, hi) in enumerate(ints):
            if f.lower() >= lo and (hi is None or f.lower() < hi):
                counts[k] -= 1
                quota[classify(f)] -= 1
                break
        else:
            raise SystemExit(f"forced name {f} outside the list")
    fset = {f.lower() for f in forced}
    buckets = [defaultdict(list) for _ in ints]
    for n in cands:
        if n in fset:
            continue
        for k, (lo, hi) in enumerate(ints):
            if n >= lo and (hi is None or n < hi):
                buckets[k][classify(n)].append(n)
                break
    avail = [{c: len(b[c]) for c in quota} for b in buckets]
    alloc = max_flow_alloc(avail, {c: q for c, q in quota.items()}, counts)
    picked = list(forced)
    for k, b in enumerate(buckets):
        for c in quota:
            n = alloc[(k, c)]
            picked += spread(b[c], n) if multi_share is None else spread_multi(b[c], n, multi_share)
    return sorted(picked, key=str.lower)


def capped_quota(cands, targets, total, classify):
    """Label-count quotas as near the targets as the pool allows; the rest two labels."""
    have = Counter(classify(n) for n in cands)
    q = {c: min(t, int(have[c] * 0.7)) for c, t in targets.items() if c != 2}
    q[2] = total - sum(q.values())
    return q


def letter_boundaries(start_key, first, counts):
    out, before = [(start_key, 0)], 0
    letters = sorted(counts)
    for i, ch in enumerate(letters):
        before += counts[ch]
        if i + 1 < len(letters):
            out.append((letters[i + 1], before))
    return out, before


def with_anchors(bounds, anchors):
    """Adds fixed positions (1-based) as boundaries: the anchor itself opens an interval."""
    bounds = list(bounds) + [(a, p - 1) for a, p in anchors.items()]
    return sorted(bounds, key=lambda b: (b[0], b[1]))


def build(pools):
    adpool = load(pools, "adservers.txt", "ad-thirdparty.txt", "trackers.txt")
    malpool = load(pools, "malware-urlhaus.txt", "badware.txt")
    adult_sites = load(pools, "adult-sites.txt")
    adult_ads = load(pools, "adult-adservers.txt")

    google = hand.GOOGLE
    social_front, network = hand.SOCIAL_FRONT, hand.SOCIAL_NETWORK
    taken = {n.lower() for n in google + social_front + network + hand.SOFTWARE_UPDATE
             + hand.ITUNES_STORE + hand.PENNY_AUCTIONS + AD_UPDATE}

    # Social media: 26 front names, then the network's hosts; a sorted tail of 30 holds
    # thirteen second occurrences, and position 166 repeats position 1.
    pairs = [(1, 166), (41, 246), (42, 248), (44, 264), (47, 250), (60, 267), (66, 253), (71, 273),
             (127, 265), (137, 261), (160, 251), (165, 256), (179, 254), (181, 263)]
    tail = sorted(network[i] for i in range(3, len(network), 7)[:30])
    assert len(tail) == 30
    social = [None] * 273
    social[:26] = social_front
    for a, b in pairs:
        name = social[0] if b == 166 else tail[b - 244]
        social[a - 1] = social[b - 1] = name
    social[243:] = tail
    rest = iter(n for n in network if n not in set(tail))
    for i in range(26, 243):
        if social[i] is None:
            social[i] = next(rest)
    assert next(rest, None) is None

    # Content filter: adult sites and adult ad servers (KIND_CONTENT), in one fixed shuffled
    # order. The picks are spread over the whole pool; a pick of another kind gives way to
    # its nearest neighbour of the kind.
    cands_sites = [n for n in adult_sites if n not in taken and HOST_RE.match(n)]
    cands_ads = [n for n in adult_ads if n not in taken and HOST_RE.match(n) and n != ADS2_CONTENT[0]]
    sites = spread_of_kind(cands_sites, 250, is_content_kind, set())
    content = sites + spread_of_kind(cands_ads, 85, is_content_kind, set(sites)) + [ADS2_CONTENT[0]]
    random.Random(1700).shuffle(content)
    taken |= {n for n in content if n != ADS2_CONTENT[0]}

    # First ad list.
    def ad_ok(n, lo, hi, maxlen):
        return (n not in taken and HOST_RE.match(n) and not has_digit_label(n)
                and lo <= n < hi and 6 <= len(n) <= maxlen and labels(n) <= 6)
    pairs1 = [n for pair in ADS1_PREFIX_PAIRS for n in pair]
    c1 = [n for n in adpool if ad_ok(n, "0", SPLIT, 34)]
    # No further name that begins a longer one: a candidate that begins the next is dropped.
    c1 = [n for i, n in enumerate(c1) if n not in pairs1
          and not (i + 1 < len(c1) and c1[i + 1].startswith(n))
          and not any(f.startswith(n) or n.startswith(f) for f in pairs1)]
    avail = lambda lo, hi: sum(lo <= n < hi for n in c1)
    x = round(121 * avail("a", "ad") / (avail("a", "ad") + avail("ae", "b")))
    b1 = [("0", 0), ("a", 29), ("ad", 29 + x), ("ae", 29 + x + 808), ("b", 29 + 929),
          ("c", 29 + 929 + 160), ("co", 29 + 929 + 160 + 130), (SPLIT, 1257)]
    b1 = with_anchors(b1, ADS1_CAPITALISED_AT)
    # The list is mostly hosts under a site, far more than the pools hold: every candidate of
    # three or more labels is taken.
    multi1 = [n for n in c1 if labels(n) >= 3]
    # The shortest name the list may hold: the first candidate of six characters.
    shortest1 = next(n for n in c1 if len(n) == 6)
    forced1 = ADS1_GOOGLE + list(ADS1_CAPITALISED) + ADS1_DIGIT_LABEL + pairs1 + multi1 + [shortest1]
    tld1 = lambda n: n.rsplit(".", 1)[1].lower() if n.rsplit(".", 1)[1].lower() in ADS1_TLDS else "other"
    have = Counter(tld1(n) for n in set(c1) | set(forced1))
    q1 = {t: max(min(v, int(have[t] * 0.8)), sum(tld1(f) == t for f in forced1)) for t, v in ADS1_TLDS.items()}
    q1["other"] = sum(tld1(f) == "other" for f in forced1)
    short = 1257 - sum(q1.values())
    for t in ("com", "net", "org", "io"):  # what the pool cannot give goes to the big domains
        extra = min(short, int(have[t] * 0.5) - q1[t]) if t != "io" else short
        q1[t] += extra
        short -= extra
    ads1 = select(c1, b1, forced1, q1, tld1, multi_share=1.0)
    # Names with "-": the pools give more than the make-up's 84, so two-label picks with one
    # give way to a neighbour without, of the same top-level domain in the same stretch. The
    # 808 names that begin with "ad" take nearly every candidate of their stretch, so the
    # hyphenated ones there have no such neighbour and stay: 22 above the figure.
    ads1, over = trim_feature(ads1, c1, {n.lower() for n in forced1}, b1, tld1, lambda n: "-" in n, ADS1_HYPHENS)
    assert over == ADS1_HYPHENS_OVER, f"{over} names with '-' above {ADS1_HYPHENS}"
    ads1 = [ADS1_CAPITALISED.get(n, n) for n in ads1]
    taken |= {n.lower() for n in ads1}

    # Second ad list: first letters as the make-up gives them, fixed shared positions.
    firsts = dict(c=47, d=55, e=79, f=48, g=36, h=50, i=73, j=8, k=14, l=55, m=111, n=48, o=56,
                  p=124, q=13, r=85, s=162, t=144, u=18, v=34, w=66, x=14, y=15, z=14)
    c2 = [n for n in adpool if n not in taken and HOST_RE.match(n) and not has_digit_label(n)
          and n >= SPLIT and 5 <= len(n) <= 35 and labels(n) <= 5 and n[0].isalpha()
          and max(len(p) for p in n.split(".")) <= 28 and not n.startswith("www.")]
    # Five "www" hosts: the one the pools list, and four written from listed domains. A hosts
    # file blocks a name and not its sub-domains, so each stands beside its bare domain.
    www2 = ["www.hey.lt"] + ["www." + n for n in spread([n for n in c2 if labels(n) == 2 and len(n) <= 31
                                                            and n[0] in "dlpt"], 4)]
    bare2 = [n[4:] for n in www2]
    # Every candidate of four labels is taken: the pools hold fewer than the make-up's 32.
    multi2 = [n for n in c2 if labels(n) == 4]
    # The shortest name the list may hold: the first candidate of five characters.
    shortest2 = next(n for n in c2 if len(n) == 5)
    bounds, total = letter_boundaries(SPLIT, "c", firsts)
    assert total == 1369
    anchors = dict(ADS2_GOOGLE)
    anchors[ADS2_CONTENT[0]] = ADS2_CONTENT[1]
    b2 = with_anchors(bounds, anchors) + [(None, 1369)]
    forced2 = (list(anchors) + ADS2_BETWEEN + ADS2_DIGIT_LABEL + www2 + bare2 + AD_UPDATE_PARENTS + multi2
               + [shortest2])
    q2 = capped_quota(c2, {2: 1068, 3: 267, 4: 32, 5: 2}, 1369, labels)
    q2[2] += q2[4] - sum(labels(n) == 4 for n in set(forced2))
    q2[4] = sum(labels(n) == 4 for n in set(forced2))
    ads2 = select(c2, b2, forced2, q2, labels)
    taken |= set(ads2)

    # Malware: ten digit names first, one capitalised "t" name at 776, 174 "www" names, one
    # further name under a listed name. A hosts file blocks a name, not its sub-domains, so each
    # "www" name stands beside its bare domain, the name the source lists.
    def mal_ok(n):
        return (n not in taken and HOST_RE.match(n) and 6 <= len(n) <= 73 and labels(n) <= 7
                and max(len(p) for p in n.split(".")) <= 53 and not n.startswith("www."))
    mset = set(malpool)
    under = {n for n in malpool if any(n.endswith("." + m) for m in mset)}
    parent = {n for n in malpool if any(m.endswith("." + n) for m in mset)}
    c3 = [n for n in malpool if mal_ok(n) and n not in under and n not in parent and not has_digit_label(n)]
    pair = ["kmspico.micaesoft.com", "micaesoft.com"]
    digit_label = ["0281.jp", "093093.jp", "cdn.ly.9377.com", "static.3001.net"]
    plain2 = [n for n in c3 if labels(n) == 2 and n[0].isalpha()]
    capital = [n for n in plain2 if n.startswith("t")]
    capital = capital[len(capital) // 3]
    # The longest names the pools hold within the limits on names and labels: 68 characters
    # where 73 are allowed, as no pool name of the kind is longer.
    longest = sorted((n for n in malpool if mal_ok(n) and not has_digit_label(n)), key=len)[-2:]
    www_base = {2: 165, 3: 6, 4: 1, 5: 1, 6: 1}
    www, used = [], {capital} | set(longest)
    for lab, k in www_base.items():
        pool_l = [n for n in c3 if labels(n) == lab and n not in used and len(n) <= 69 and n[0].isalpha()]
        got = spread(pool_l, k)
        used |= set(got)
        www += ["www." + n for n in got]
    bases = [n[4:] for n in www]
    c3 = [n for n in c3 if n not in used]
    b3 = [("0", 0), ("a", 10), (capital, 775), ("www.", 1129 - 174), (None, 1129)]
    # "www." names sort last among the "w" names; the interval before them holds no "www.".
    forced3 = [capital] + bases + longest + pair + digit_label
    q3 = {2: 423, 3: 646, 4: 51, 5: 6, 6: 2, 7: 1}
    for n in www:
        q3[labels(n)] -= 1
    nonwww = select(c3, b3[:-2] + [(None, 1129 - 174)], forced3, q3, labels)
    malware = sorted(nonwww + www, key=str.lower)
    malware = [n.upper() if n == capital else n for n in malware]

    return dict(ads1=ads1, ads2=ads2, adsUpdate=AD_UPDATE, malware=malware, content=content,
                social=social, google=google, softwareUpdate=hand.SOFTWARE_UPDATE,
                itunes=hand.ITUNES_STORE, penny=hand.PENNY_AUCTIONS)


def check(t, pools):
    fold = str.lower
    # Each pool-drawn list holds hosts of its kind only (KIND_ADS, KIND_MALWARE, KIND_CONTENT).
    adpool = set(load(pools, "adservers.txt", "ad-thirdparty.txt", "trackers.txt"))
    malpool = set(load(pools, "malware-urlhaus.txt", "badware.txt"))
    adult = set(load(pools, "adult-sites.txt", "adult-adservers.txt"))
    by_hand = set(ADS1_GOOGLE + ADS1_DIGIT_LABEL + list(ADS2_GOOGLE) + ADS2_BETWEEN + AD_UPDATE)
    for n in map(fold, t["ads1"] + t["ads2"] + t["adsUpdate"]):
        assert (n in adpool or n in by_hand or (n.startswith("www.") and n[4:] in adpool)
                or "www." + n in adpool or (n == ADS2_CONTENT[0] and n in adult)), (KIND_ADS, n)
    for n in map(fold, t["malware"]):
        assert n in malpool or (n.startswith("www.") and n[4:] in malpool), (KIND_MALWARE, n)
    for n in t["content"]:
        assert n in adult and is_content_kind(n), (KIND_CONTENT, n)
    # The second list's "www" hosts each stand beside their bare domain.
    www2 = [n for n in t["ads2"] if n.startswith("www.")]
    assert len(www2) == 5 and all(n[4:] in t["ads2"] for n in www2), www2
    # Penny auctions: eleven "www" hosts and three bare domains, each beside its "www" host.
    penny = t["penny"]
    bare = [n for n in penny if not n.startswith("www.")]
    assert len(penny) == 14 and len(bare) == 3 and all("www." + n in penny for n in bare), penny
    ads1, ads2, mal = t["ads1"], t["ads2"], t["malware"]
    assert len(ads1) == 1257 and len(ads2) == 1369 and len(mal) == 1129
    assert len(t["content"]) == 336 and len(t["social"]) == 273 and len(t["google"]) == 231
    assert all(fold(a) < fold(b) for a, b in zip(ads1 + ads2, (ads1 + ads2)[1:]))
    assert all(a < b for a, b in zip(ads2, ads2[1:]))
    assert all(fold(a) < fold(b) for a, b in zip(mal, mal[1:]))
    assert mal[775].isupper() and mal[775][0] == "T" and all(n[0].isdigit() for n in mal[:10])
    assert not mal[10][0].isdigit()
    for name, pos in ADS2_GOOGLE.items():
        assert ads2[pos - 1] == name, (name, ads2.index(name) + 1)
    assert ads2[ADS2_CONTENT[1] - 1] == ADS2_CONTENT[0]
    for name, pos in ADS1_CAPITALISED_AT.items():
        assert ads1[pos - 1] == ADS1_CAPITALISED[name], (name, [fold(n) for n in ads1].index(name) + 1)
    assert [i + 1 for i, n in enumerate(ads1) if n != fold(n)] == sorted(ADS1_CAPITALISED_AT.values())
    prefixes = [(a, b) for a, b in zip(ads1, ads1[1:]) if fold(b).startswith(fold(a))]
    assert prefixes == ADS1_PREFIX_PAIRS, prefixes
    lmal = {fold(n) for n in mal}
    below = sorted(n for n in lmal if any(n.endswith("." + m) for m in lmal))
    www = [n for n in below if n.startswith("www.")]
    assert len(www) == 174 and all(n[4:] in lmal for n in www), len(www)
    assert [n for n in below if not n.startswith("www.")] == ["kmspico.micaesoft.com"], below[:5]
    assert fold(ads1[-1]).startswith("co") and ads2[0][0] == "c"
    # Overlaps, compared without case: exactly the designated ones.
    names = {k: {fold(n) for n in v} for k, v in t.items()}
    expected = {("ads1", "google"): 2, ("ads2", "google"): 5, ("ads2", "content"): 1, ("google", "social"): 2}
    ks = sorted(names)
    for i, a in enumerate(ks):
        for b in ks[i + 1:]:
            got = len(names[a] & names[b])
            assert got == expected.get((a, b), 0), (a, b, sorted(names[a] & names[b])[:10])


def report(t):
    for k, v in t.items():
        lab = Counter(labels(n) for n in v)
        print(f"{k}: {len(v)} names, labels {sorted(lab.items())}, lengths {min(map(len, v))}-{max(map(len, v))}")
    a1 = t["ads1"]
    print("ads1 first chars", Counter("digit" if n[0].isdigit() else n[0].lower() for n in a1),
          "ad*", sum(n.lower().startswith("ad") for n in a1), "hyphen", sum("-" in n for n in a1))
    print("ads1 tlds", Counter(n.rsplit(".", 1)[1].lower() for n in a1).most_common(20))
    print("ads2 www", sum(n.startswith("www.") for n in t["ads2"]))
    m = t["malware"]
    print("malware www", sum(n.startswith("www.") for n in m),
          "digit labels", sum(has_digit_label(n) for n in m),
          "longest label", max(len(p) for n in m for p in n.split(".")), "longest name", max(map(len, m)))


def emit(t, out):
    os.makedirs(out, exist_ok=True)
    tables = [  # (C++ name, list key, what it is)
        ("kAds", "ads1", "First ad list: ad servers, banner, click and counter hosts (a to co)."),
        ("kAds2", "ads2", "Second ad list: continues the first in the same order."),
        ("kAdsUpdate", "adsUpdate", "Ad update list."),
        ("kMalware", "malware", "Malware and scam hosts."),
        ("kPorn", "content", "Content-filter list: adult sites and adult ad servers."),
        ("kSocialMedia", "social", "Social media; repeats are deliberate and harmless."),
        ("kGoogle", "google", "Google's own hosts and the ad hosts that serve with them."),
        ("kSoftwareUpdate", "softwareUpdate", "The software-update catalogue host."),
        ("kITunesStore", "itunes", "iTunes Store hosts, in block order."),
        ("kPennyAuctions", "penny", "Penny-auction sites, in block order."),
    ]
    head = "// Generated by tools/gen_hostlists.py from the host pools; do not edit.\n"
    h = [head, "#pragma once\n// Each entry is a whole store key: \"Host:\" and the host name.\n\n",
         "#include <array>\n#include <string_view>\n\nnamespace HostLists::tables {\n\n"]
    for cname, key, what in tables:
        h.append(f"// {what}\nextern const std::array<std::string_view, {len(t[key])}> {cname};\n")
    h.append("\n// Unblock order of the two groups that remove in another order: indexes into the\n"
             "// block-order table.\n")
    h.append(f"extern const std::array<int, {len(hand.ITUNES_UNBLOCK_ORDER)}> kITunesStoreUnblockOrder;\n")
    h.append(f"extern const std::array<int, {len(hand.PENNY_UNBLOCK_ORDER)}> kPennyAuctionsUnblockOrder;\n")
    h.append("\n}  // namespace HostLists::tables\n")
    with open(os.path.join(out, "HostTables.h"), "w") as f:
        f.write("".join(h))
    for cname, key, _ in tables:
        body = "".join(f'    "Host:{n}",\n' for n in t[key])
        with open(os.path.join(out, f"{key}.cpp"), "w") as f:
            f.write(f'{head}#include "lists/data/HostTables.h"\n\nnamespace HostLists::tables {{\n\n'
                    f"const std::array<std::string_view, {len(t[key])}> {cname} = {{\n{body}}};\n\n")
            if key == "itunes":
                f.write("const std::array<int, 4> kITunesStoreUnblockOrder = {"
                        + ", ".join(str(i - 1) for i in hand.ITUNES_UNBLOCK_ORDER) + "};\n\n")
            if key == "penny":
                f.write("const std::array<int, 14> kPennyAuctionsUnblockOrder = {"
                        + ", ".join(str(i - 1) for i in hand.PENNY_UNBLOCK_ORDER) + "};\n\n")
            f.write("}  // namespace HostLists::tables\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--pools", default=os.path.join(here, "hostpools"))
    ap.add_argument("--out", default=os.path.join(here, "..", "lists", "data"))
    ap.add_argument("--report", action="store_true")
    a = ap.parse_args()
    t = build(a.pools)
    check(t, a.pools)
    if a.report:
        report(t)
    emit(t, a.out)


if __name__ == "__main__":
    main()
