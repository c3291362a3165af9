#!/usr/bin/python3
"""Makes an -rpcauth line for zelno.conf: user:salt$hash, where hash is the
HMAC-SHA256 of the password keyed with the salt text, so the file holds no
password. Standard library only.

    rpcauth.py USER                  generate a password, print the line and it
    rpcauth.py USER --read-password  read the password (no echo on a terminal)

The password is never taken from the command line, where other users and the
shell history would see it. A generated one is printed once, here, and kept
nowhere else.
"""

import argparse
import getpass
import hmac
import secrets
import sys


def salted_hash(salt, password):
    return hmac.new(salt.encode("utf-8"), password.encode("utf-8"), "sha256").hexdigest()


def rpcauth_line(user, password, salt=None):
    salt = secrets.token_hex(16) if salt is None else salt
    return f"rpcauth={user}:{salt}${salted_hash(salt, password)}"


def check_user(user):
    """Why user cannot go into the line, or None. The node splits the value at
    every ":" and "$"; in zelno.conf a "#" starts a comment, the ends of a value
    are trimmed, and a line is one option."""
    if not user:
        return "the user name is empty"
    bad = sorted({c for c in user if c in ":$#" or not c.isprintable()})
    if bad:
        return "the user name must not contain " + " ".join(repr(c) for c in bad)
    if user != user.strip():
        return "the user name must not begin or end with white space"
    return None


def read_password():
    if sys.stdin.isatty():
        password = getpass.getpass("Password: ")
        if getpass.getpass("Again: ") != password:
            raise ValueError("the passwords differ")
    else:
        password = sys.stdin.readline().rstrip("\r\n")
    if not password:
        raise ValueError("the password is empty")
    return password


def main(argv=None):
    parser = argparse.ArgumentParser(description="Makes an -rpcauth line for zelno.conf.")
    parser.add_argument("user", help="the RPC user name")
    parser.add_argument("--read-password", action="store_true",
                        help="read the password from standard input instead of generating one")
    args = parser.parse_args(argv)

    problem = check_user(args.user)
    if problem:
        parser.error(problem)
    try:
        password = read_password() if args.read_password else secrets.token_urlsafe(32)
    except (ValueError, EOFError) as e:
        parser.error(str(e) if isinstance(e, ValueError) else "no password on standard input")

    print("String to be appended to zelno.conf:")
    print(rpcauth_line(args.user, password))
    if not args.read_password:
        print("Your password:")
        print(password)
    return 0


if __name__ == "__main__":
    sys.exit(main())
