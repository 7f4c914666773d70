export { Modal, type ModalSize } from './Modal';
export { DialogFrame } from './DialogFrame';
export { primaryButton, secondaryButton } from './buttons';
