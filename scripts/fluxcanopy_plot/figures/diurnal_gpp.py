"""diurnal_gpp.png: the mean diurnal course of observed and modelled GPP,
one panel per month."""

from ._diurnal import draw_diurnal

NAME = "diurnal_gpp.png"
ORDER = 50


def draw(tables):
    return draw_diurnal(tables, "GPP", NAME)
