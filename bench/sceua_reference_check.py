#!/usr/bin/env python3
"""Second, independent transcription of the SCE-UA search in plain Python
(IEEE doubles and the C library's sqrt/log/exp, as in the C++ optimizer),
used to check the C++ optimizer number for number:

    python3 bench/sceua_reference_check.py build/bench/sceua_functions bench/controls

runs rosenbrock, shekel5 and griewank for three seeds in both and reports
whether value, evaluation count, loop count and point agree exactly."""
import math
import subprocess
import sys

class Rng:
    def __init__(self): self.state=1; self.cache=False; self.fac=0.0; self.y2=0.0
    def seed(self,s): self.state=s & 0xffffffff
    def nexti(self):
        self.state=(self.state*214013+2531011) & 0xffffffff
        return (self.state>>16)&0x7fff
    def uni(self): return (self.nexti()+1)/32769.0
    def gau(self):
        if self.cache:
            self.cache=False; return self.fac*self.y2
        self.cache=True
        while True:
            y1=2.0*self.uni()-1.0; y2=2.0*self.uni()-1.0; r=y1*y1+y2*y2
            if not (r>=1.0 or r==0.0): break
        fac=math.sqrt((-2.0*math.log(r))/r); self.fac=fac; self.y2=y2
        return y1*fac

def sceua(f, a, bl, bu, maxn, kstop, pcento, ngs, npg, nps, nspl, mings, iniflg, rng, seed):
    nopt=len(a); rng.seed(seed)
    npt=ngs*npg
    bound=[bu[j]-bl[j] for j in range(nopt)]
    xnstd=[0.0]*nopt; criter=[0.0]*20
    def feasible(x): return all(bl[j]<=x[j]<=bu[j] for j in range(nopt))
    def getpnt(idist, focal, scale):
        x=[0.0]*nopt
        for j in range(nopt):
            while True:
                r=rng.uni() if idist==1 else rng.gau()
                x[j]=focal[j]+(scale[j]*r)*(bu[j]-bl[j])
                if bl[j]<=x[j]<=bu[j]: break
        return x
    def rank(pts, vals):
        order=sorted(range(len(vals)), key=lambda i: vals[i])  # stable
        return [pts[i] for i in order],[vals[i] for i in order]
    st={'icall':0}
    def parstt(pts):
        n=len(pts); gsum=0.0; nf=0
        for k in range(nopt):
            if bl[k]==bu[k]: xnstd[k]=0.0; continue
            xs=[p[k] for p in pts]
            s1=0.0; s2=0.0
            for v in xs: s1+=v; s2+=v*v
            mean=s1/n; var=s2/n-mean*mean
            if var<=1e-20: var=1e-20
            xnstd[k]=math.sqrt(var)/bound[k]
            gsum+=math.log(1e-20+(max(xs)-min(xs))/bound[k]); nf+=1
        g=math.exp(gsum/nf) if nf else 0.0
        return g<=0.001
    x=[];xf=[]
    p=list(a) if iniflg==1 else getpnt(1,bl,[1.0]*nopt)
    x.append(p); xf.append(f(p)); st['icall']=1
    for i in range(1,npt):
        p=getpnt(1,bl,[1.0]*nopt); x.append(p); xf.append(f(p)); st['icall']+=1
        if st['icall']>=maxn: break
    x,xf=rank(x,xf)
    best=(list(x[0]),xf[0])
    conv=parstt(x)
    if st['icall']>=maxn: return best, st['icall'], 0
    nloop=0; comps=ngs
    while True:
        nloop+=1
        for c in range(comps):
            cx=[list(x[k*comps+c]) for k in range(npg)]; cf=[xf[k*comps+c] for k in range(npg)]
            for _ in range(nspl):
                if nps==npg: lcs=list(range(npg))
                else:
                    lcs=[]
                    for k in range(nps):
                        while True:
                            u=rng.uni()
                            L=int((npg+0.5)-math.sqrt((npg+0.5)*(npg+0.5)-float(npg*(npg+1))*u))
                            if L not in lcs: break
                        lcs.append(L)
                    lcs.sort()
                s=[list(cx[i]) for i in lcs]; sf=[cf[i] for i in lcs]
                # cce
                n=nps; sb=s[0]; sw=s[-1]; fw=sf[-1]
                ce=[]
                for j in range(nopt):
                    if bl[j]==bu[j]: ce.append(bl[j]); continue
                    sm=0.0
                    for i in range(n-1): sm+=s[i][j]
                    ce.append(sm/(n-1))
                snew=[ce[j]+(ce[j]-sw[j]) for j in range(nopt)]
                if not feasible(snew): snew=getpnt(2,sb,xnstd)
                fnew=f(snew); st['icall']+=1
                done=False
                if fnew>fw:
                    if st['icall']>=maxn: done=True
                    else:
                        snew=[ce[j]-(ce[j]-sw[j])/2.0 for j in range(nopt)]
                        fnew=f(snew); st['icall']+=1
                        if fnew>fw:
                            if st['icall']>=maxn: done=True
                            else:
                                snew=getpnt(2,sb,xnstd); fnew=f(snew); st['icall']+=1
                if not done: s[-1]=snew; sf[-1]=fnew
                for k,i in enumerate(lcs): cx[i]=s[k]; cf[i]=sf[k]
                cx,cf=rank(cx,cf)
                if st['icall']>=maxn: break
            for k in range(npg): x[k*comps+c]=cx[k]; xf[k*comps+c]=cf[k]
            if st['icall']>=maxn: break
        x,xf=rank(x,xf); best=(list(x[0]),xf[0])
        conv=parstt(x)
        if st['icall']>=maxn: break
        criter[19]=best[1]
        if nloop>=kstop+1:
            e=criter[19-kstop]; l=criter[19]
            try: t=abs(e-l)/(abs(e+l)/2.0)
            except ZeroDivisionError: t=float('nan') if e-l==0 else float('inf')
            if t<pcento or math.isnan(t): break
        criter=criter[1:]+[criter[19]]
        if conv: break
        if comps>mings:
            gn=comps-1
            nx=[None]*(gn*npg); nf=[None]*(gn*npg)
            for c in range(gn):
                for k in range(npg):
                    nx[k*gn+c]=x[k*comps+c]; nf[k*gn+c]=xf[k*comps+c]
            x,xf=nx,nf; comps=gn
    return best, st['icall'], nloop

def griewank(x):
    s=0.0; p=1.0
    for i,v in enumerate(x):
        s+=v*v/4000.0; p*=math.cos(v/math.sqrt(float(i+1)))
    return 1.0+s-p
def rosen(x):
    s=0.0
    for i in range(len(x)-1):
        a=x[i+1]-x[i]*x[i]; b=1.0-x[i]; s+=100.0*a*a+b*b
    return s
def shekel5(x):
    A=[[4,4,4,4],[1,1,1,1],[8,8,8,8],[6,6,6,6],[3,7,3,7]]; c=[0.1,0.2,0.2,0.4,0.4]
    s=0.0
    for i in range(5):
        inner=c[i]
        for j in range(4):
            d=x[j]-A[i][j]; inner+=d*d
        s+=1.0/inner
    return -s

CASES = {
    "griewank": (griewank, 10, 300.0, -600.0, 600.0, 5),
    "rosenbrock": (rosen, 2, -3.0, -5.0, 5.0, 2),
    "shekel5": (shekel5, 4, 5.0, 0.0, 10.0, 4),
}


def reference_lines(name, seedbase, searches):
    f, n, a0, lower, upper, ngs = CASES[name]
    rng = Rng()
    lines = []
    for k in range(1, searches + 1):
        (pt, val), icall, nloop = sceua(f, [a0] * n, [lower] * n, [upper] * n, 10000, 5, 0.00001,
                                        ngs, 2 * n + 1, n + 1, 2 * n + 1, ngs, 0, rng, seedbase + k)
        lines.append((val, icall, nloop, pt))
    return lines


def main():
    program, controls = sys.argv[1], sys.argv[2]
    all_same = True
    for name in CASES:
        out = subprocess.run([program, "--control", f"{controls}/{name}.prm.dat", "--function", name,
                              "--seed", "0", "--searches", "3"],
                             capture_output=True, text=True, check=True).stdout
        ours = [dict(t.split("=", 1) for t in line.split())
                for line in out.splitlines() if line.startswith("search=")]
        for ref, got in zip(reference_lines(name, 0, 3), ours):
            same = (ref[0] == float(got["value"]) and ref[1] == int(got["evaluations"])
                    and ref[2] == int(got["loops"])
                    and ref[3] == [float(v) for v in got["point"].split(",")])
            all_same &= same
            print(name, "identical" if same else "DIFFERENT", ref[0], got["value"])
    sys.exit(0 if all_same else 1)


if __name__ == "__main__":
    main()
