"""The environment the comparison scripts give tclsh."""
import os


def tclsh_env():
    """A sanitizer build's package needs its runtime preloaded (TCLSH_PRELOAD), which the
    other programs of a comparison must not get."""
    env = dict(os.environ)
    if env.get('TCLSH_PRELOAD'):
        env['LD_PRELOAD'] = env['TCLSH_PRELOAD']
        env['ASAN_OPTIONS'] = 'detect_leaks=0'
    return env
