"""The VNC challenge response, computed independently of the client under test:
single DES (python3-cryptography's TripleDES with an 8-byte key) in ECB mode."""

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def vnc_key(password):
    """The low 8 bits of the password's first eight UTF-16 units, zero-padded, each byte's
    bits reversed (VNC reads key bytes least significant bit first)."""
    units = password.encode("utf-16-le")
    key = bytes(units[i] for i in range(0, min(len(units), 16), 2))
    key = key.ljust(8, b"\0")
    return bytes(int("{:08b}".format(b)[::-1], 2) for b in key)


def vnc_response(challenge, password):
    encryptor = Cipher(algorithms.TripleDES(vnc_key(password)), modes.ECB()).encryptor()
    return encryptor.update(challenge) + encryptor.finalize()
