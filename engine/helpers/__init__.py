"""Lumvarde's stand-in engine: one module per step, run as ``python3 -m helpers.<name>``."""
