// placeholder: implementation arrives with its issue
