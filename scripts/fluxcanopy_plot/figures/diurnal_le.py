"""diurnal_le.png: the mean diurnal course of observed and modelled LE,
one panel per month."""

from ._diurnal import draw_diurnal

NAME = "diurnal_le.png"
ORDER = 60


def draw(tables):
    return draw_diurnal(tables, "LE", NAME)
