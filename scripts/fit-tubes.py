#!/usr/bin/env python3
"""Fits the tube types' law constants (src/zrv/tubes.cpp) to their data
sheets' typical operating points by least squares, with Python's standard
library only (a Nelder-Mead search): plate current first, the
transconductance, plate resistance and screen current with less weight, and
a light pull towards the stock law's exponent and kU. Prints the constants
and the law's currents at the points. The points are those of
zrv::TUBE_POINTS, with the data sheets' transconductances and plate
resistances; the knee term kE is derived afterwards (tubes.cpp, kKneeShare),
so the power types are fitted with the stock knee term as they were.

    scripts/fit-tubes.py
"""
import math

def sp(x):
    return max(x, 0) + math.log1p(math.exp(-abs(x)))

# Triode: K * (sp(kd (vg + va / mu)) / kd)^x * (1 - exp(-va)).
KD = 2.02928
def triode(K, mu, x, vg, va):
    return K * (sp(KD * (vg + va / mu)) / KD) ** x * (1 - math.exp(-va))

STOCK = dict(kU=38.95452056, b=0.12154050423755479, kvb=3205.1, ex=1.606514837, kC=20571.06154,
             kLin=4.488594213924076e-07, kSat=0.0006423308712868953, knee=0.069)

def power(p, vg, vs, va):
    """(plate, screen) current of one tube."""
    S = max(vs, 1)
    u = p['kU'] * (vg / math.sqrt(S * S + p['kvb']) + p['b'])
    if u < -40:
        return 0.0, 0.0
    P = (S / p['kU'] * sp(u)) ** p['ex']
    T = math.tanh(0.017 * (va - (S / 14.66 - 3.08 * vg + 5)))
    X = math.exp(-(p['knee'] * va) ** 1.5)
    E = 0.031 * va * (1 - T)
    return P * (p['kLin'] * va + p['kSat'] * (1 - X) - E / p['kC']), P * (1 + 8.1 * X + E) / p['kC']

def nelder_mead(f, x0, step, iters):
    n = len(x0)
    pts = [list(x0)] + [[x0[j] + (step if j == i else 0) for j in range(n)] for i in range(n)]
    vals = [f(p) for p in pts]
    for _ in range(iters):
        order = sorted(range(n + 1), key=lambda i: vals[i])
        pts = [pts[i] for i in order]
        vals = [vals[i] for i in order]
        c = [sum(p[j] for p in pts[:-1]) / n for j in range(n)]
        r = [c[j] + (c[j] - pts[-1][j]) for j in range(n)]
        fr = f(r)
        if fr < vals[0]:
            e = [c[j] + 2 * (c[j] - pts[-1][j]) for j in range(n)]
            fe = f(e)
            pts[-1], vals[-1] = (e, fe) if fe < fr else (r, fr)
        elif fr < vals[-2]:
            pts[-1], vals[-1] = r, fr
        else:
            k = [c[j] + 0.5 * (pts[-1][j] - c[j]) for j in range(n)]
            fk = f(k)
            if fk < vals[-1]:
                pts[-1], vals[-1] = k, fk
            else:
                for i in range(1, n + 1):
                    pts[i] = [pts[0][j] + 0.5 * (pts[i][j] - pts[0][j]) for j in range(n)]
                    vals[i] = f(pts[i])
    i = min(range(n + 1), key=lambda i: vals[i])
    return pts[i], vals[i]

# name: (mu or None to fit it, [(vg, va, plate mA, transconductance umho)])
TRIODES = {
    '5751': (70, [(-3, 250, 1.0, 1200)]),
    '12AT7': (60, [(-1, 100, 3.7, 4000), (-2, 250, 10.0, 5500)]),
    '12AY7': (44, [(-4, 250, 3.0, 1750)]),
    '12AU7': (None, [(0, 100, 11.8, 3100), (-8.5, 250, 10.5, 2200)]),
}
# name: [(vg, vs, va, plate mA, screen mA, transconductance umho, plate resistance ohm)], None: not given
POWERS = {
    'EL34': [(-12.2, 250, 250, 100, 14.9, 11000, 15000), (-13.5, 265, 250, 100, None, None, None)],
    '6550/KT88': [(-14, 250, 250, 140, 12, 11000, 15000), (-16.5, 225, 400, 87, 4, 9000, 27000)],
    '5881': [(-14, 250, 250, 75, 4.3, 6100, None)],
}

def fit_triodes():
    for name, (mu, pts) in TRIODES.items():
        def law(z):
            return math.exp(z[0]), (mu if mu else z[2]), z[1]
        def cost(z):
            K, m, x = law(z)
            if m < 5 or x < 0.5 or x > 3:
                return 1e9
            e = 0.02 * (x - 1.26) ** 2
            for vg, va, ma, gm in pts:
                i = triode(K, m, x, vg, va)
                g = (triode(K, m, x, vg + 1e-4, va) - triode(K, m, x, vg - 1e-4, va)) / 2e-4
                if i <= 0 or g <= 0:
                    return 1e9
                e += math.log(i * 1e3 / ma) ** 2 + 0.1 * math.log(g * 1e6 / gm) ** 2
            return e
        best = min((nelder_mead(cost, [k0, 1.3] + ([18] if not mu else []), 0.2, 6000)
                    for k0 in (-8, -7, -6, -5, -4)), key=lambda r: r[1])
        K, m, x = law(best[0])
        print('%-9s K %.10g  mu %.6g  x %.6g' % (name, K, m, x))
        for vg, va, ma, _ in pts:
            print('          %5.1f V %4.0f V: %.4f mA (data sheet %g)' % (vg, va, 1e3 * triode(K, m, x, vg, va), ma))

def fit_powers():
    S = STOCK
    def law(z):
        p = dict(S)
        p.update(b=z[0], kSat=S['kSat'] * math.exp(z[1]), kLin=S['kLin'] * math.exp(z[2]),
                 kC=S['kC'] * math.exp(z[3]), ex=z[4], kU=S['kU'] * math.exp(z[5]))
        return p
    for name, pts in POWERS.items():
        def cost(z):
            if z[4] < 1 or z[4] > 2.5:
                return 1e9
            p = law(z)
            e = 0.05 * math.log(z[4] / S['ex']) ** 2 + 0.05 * z[5] ** 2 + 0.01 * (z[2] - z[1]) ** 2
            for vg, vs, va, ma, sma, gm, rp in pts:
                ia, i2 = power(p, vg, vs, va)
                if ia <= 0 or i2 <= 0:
                    return 1e9
                e += math.log(ia * 1e3 / ma) ** 2
                if sma:
                    e += 0.3 * math.log(i2 * 1e3 / sma) ** 2
                if gm:
                    g = (power(p, vg + 1e-3, vs, va)[0] - power(p, vg - 1e-3, vs, va)[0]) / 2e-3
                    if g <= 0:
                        return 1e9
                    e += 0.2 * math.log(g * 1e6 / gm) ** 2
                if rp:
                    d = (power(p, vg, vs, va + 1e-3)[0] - power(p, vg, vs, va - 1e-3)[0]) / 2e-3
                    if d <= 0:
                        return 1e9
                    e += 0.1 * math.log(1 / d / rp) ** 2
            return e
        best = min((nelder_mead(cost, [b0, 0, 0, 0, S['ex'], 0], 0.1, 8000) for b0 in (0.08, 0.1, 0.12, 0.14, 0.16)),
                   key=lambda r: r[1])
        p = law(best[0])
        print('%-9s ' % name + '  '.join('%s %.10g' % (k, p[k]) for k in ('kU', 'b', 'ex', 'kC', 'kLin', 'kSat')))
        for vg, vs, va, ma, sma, _, _ in pts:
            ia, i2 = power(p, vg, vs, va)
            print('          %5.1f V %4.0f V %4.0f V: plate %.2f mA (data sheet %g), screen %.2f mA (%s)'
                  % (vg, vs, va, 1e3 * ia, ma, 1e3 * i2, sma))

if __name__ == '__main__':
    fit_triodes()
    fit_powers()
